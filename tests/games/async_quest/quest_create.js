// The quest starts when the quest object is made: it sets Alarm 0 three frames ahead, and its async
// body waits for the promise that the alarm resolves. No job queue runs between frames: the rest
// of the body runs inside that resolve, in the alarm's event.
function quest_create() {
  this.frame = 0;
  this.inventory = new Map();
  this.visited = new Set();
  this.key = new Promise((resolve) => { this.giveKey = resolve; });
  alarm_set.call(this, 0, 3);

  const quest = this;
  function take(item, count) {
    quest.inventory.set(item, (quest.inventory.get(item) ?? 0) + count);
  }
  // The quest's journal: any name read from it is a logger for that place, made by the proxy's trap.
  const journal = new Proxy({}, {
    get(target, place) { return (what) => show_debug_message(`[${place}] ${what}`); },
  });
  async function run() {
    show_debug_message(`quest starts in frame ${quest.frame}`);
    quest.visited.add("village");
    take("bread", 2);
    journal.village("two loaves of bread");
    const key = await quest.key;
    show_debug_message(`quest resumes in frame ${quest.frame} with ${key}`);
    quest.visited.add("tower");
    journal.tower(`the door opens with ${key}`);
    quest.visited.add("village");
    take("bread", -1);
    take(key, 1);
    const gold = await Promise.resolve(30);
    take("gold", gold);
    for (const [item, count] of quest.inventory) show_debug_message(`  ${item}: ${count}`);
    show_debug_message(`places: ${[...quest.visited].join(", ")}`);
    return "the tower is open";
  }
  run().then((outcome) => {
    show_debug_message(`quest over: ${outcome}`);
    const day = new Date(Date.UTC(2020, 0, 1, 10, 20, 30));
    show_debug_message(day.toISOString());
    show_debug_message(day.toUTCString());
    date_set_timezone(timezone_utc);
    const when = date_create_datetime(2020, 1, 1, 10, 20, 30);
    show_debug_message(`${date_get_year(when)}-${date_get_month(when)}-${date_get_day(when)} ` +
      `${date_get_hour(when)}:${date_get_minute(when)} weekday ${date_get_weekday(when)}`);
    show_debug_message(`a day later: weekday ${date_get_weekday(date_inc_day(when, 1))}`);
    game_end(0);
  });
  show_debug_message("the quest object waits for its alarm");
}
