// BigInt from scripts: the BigInt function, its prototype members, asIntN and asUintN, and the
// errors they raise. BigInt literals are written as BigInt("...") calls; the console prints no
// BigInt value, so each is printed through its toString.
function raised(f) {
  try {
    f();
    return "no error";
  } catch (e) {
    return e.name + ": " + e.message;
  }
}

function main() {
  const big = BigInt("123456789012345678901234567890");
  show_debug_message(big.toString());
  show_debug_message(typeof big);
  show_debug_message(BigInt(12).toString());
  show_debug_message(BigInt(1e20).toString());
  show_debug_message(BigInt(true).toString());
  show_debug_message(BigInt(" 0x1F ").toString());
  show_debug_message(BigInt("255").toString(16));
  show_debug_message(BigInt("-255").toString(2));
  show_debug_message(big.toString(36));
  show_debug_message(BigInt.asIntN(8, BigInt("255")).toString());
  show_debug_message(BigInt.asIntN(8, BigInt("128")).toString());
  show_debug_message(BigInt.asUintN(64, BigInt("-1")).toString());
  show_debug_message(BigInt.asIntN(9007199254740991, BigInt("-1")).toString());
  const wrapped = Object(BigInt("7"));
  show_debug_message(typeof wrapped);
  show_debug_message(Object.prototype.toString.call(wrapped));
  show_debug_message(wrapped.valueOf().toString());
  show_debug_message(raised(() => BigInt(1.5)));
  show_debug_message(raised(() => BigInt("0x")));
  show_debug_message(raised(() => BigInt(undefined)));
  show_debug_message(raised(() => new BigInt(1)));
  show_debug_message(raised(() => BigInt("1").toString(37)));
  show_debug_message(raised(() => BigInt.asUintN(-1, BigInt("1"))));
  show_debug_message(raised(() => BigInt.prototype.valueOf.call({})));
}
main();
