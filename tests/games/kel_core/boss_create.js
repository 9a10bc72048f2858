function boss_create() {
  this.kind = "boss";
  this.hp = 0;
  this.stats = { armour: 3, drops: ["key", "gold"] };
  this.stats.self = this.stats;
}
