function blob_create() {
  this.data = { name: `blob ${this.x}`, list: [this.x, this.y] };
}
