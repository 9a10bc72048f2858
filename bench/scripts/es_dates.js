// Date objects: construction from a time value and from calendar fields, the UTC getters, a setter
// that rolls over into a later month, and every 16th date's ISO text parsed back. All the sums are
// whole numbers, so the three engines print the same checksum.
function run(n) {
  const base = Date.UTC(2020, 0, 1);
  let total = 0;
  for (let i = 0; i < n; i++) {
    const d = new Date(base + i * 3600007);
    total = (total + d.getUTCFullYear() + d.getUTCMonth() * 31 + d.getUTCDate() + d.getUTCHours() * 7 +
             d.getUTCMinutes() + d.getUTCSeconds() + d.getUTCMilliseconds() + d.getUTCDay()) % 1000003;
    d.setUTCDate(d.getUTCDate() + 40);
    total = (total + d.getUTCMonth() + d.getUTCDate()) % 1000003;
    const f = new Date(Date.UTC(2000 + (i % 50), i % 12, 1 + (i % 28), i % 24));
    total = (total + (f.getTime() / 3600000) % 1000003) % 1000003;
    if (i % 16 === 0) {
      const back = Date.parse(d.toISOString());
      total = (total + ((back - d.getUTCMilliseconds()) / 1000) % 1000003) % 1000003;
    }
  }
  return total;
}

show_debug_message(run(200000));
