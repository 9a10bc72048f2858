function pcc_instance() {
  probe("precode", this);
}
