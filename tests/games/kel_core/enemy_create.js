function enemy_create() {
  this.kind = "enemy";
  this.hp = 0;
}
