function doomed_destroy() {
  churn(globalThis.per);
}
