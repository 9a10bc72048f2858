function kept_create() {
  churn(globalThis.per);
}
