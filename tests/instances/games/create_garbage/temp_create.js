function temp_create() {
  churn(globalThis.per);
  instance_destroy();
}
