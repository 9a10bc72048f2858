// Short-lived objects made inside script code that a native called: every case runs `churn`
// through one native-to-script path. The test's `begin(name)` starts a case and `sample()`
// records the collector's live count; `keep` holds values made before a case that must survive it.
// `listOf(iterable)` lists what an iterable yields, `collectFull()` and `frameStep()` run the
// collector, and `collectorCall()` names the one of those running now ('' outside them).
const kCount = 50000;

function churn(n) {
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const o = { v: i, w: [i, i + 1] };
    sum += o.w[1] - o.v;
    if (i % 500 === 0) sample();
  }
  return sum;
}

function check(name, value) {
  if (value !== kCount) throw new Error(name + ' returned ' + value);
}

begin('direct');
check('direct', churn(kCount));

begin('call');
check('call', churn.call(null, kCount));

begin('apply');
check('apply', churn.apply(null, [kCount]));

begin('bind');
const bound = churn.bind(null, kCount);
check('bind', bound());

begin('new');
function Maker(n) {
  this.made = churn(n);
}
check('new', new Maker(kCount).made);

begin('getter');
const withGetter = {
  get made() {
    return churn(kCount);
  },
};
check('getter', withGetter.made);

begin('setter');
const withSetter = {
  set made(n) {
    this.result = churn(n);
  },
};
withSetter.made = kCount;
check('setter', withSetter.result);

begin('map');
check('map', [kCount].map((n) => churn(n))[0]);

begin('forEach');
let fromForEach = 0;
[kCount].forEach((n) => {
  fromForEach = churn(n);
});
check('forEach', fromForEach);

begin('sort');
let fromSort = 0;
[2, 1].sort((a, b) => {
  fromSort = churn(kCount);
  return a - b;
});
check('sort', fromSort);

begin('reduce');
check('reduce', [kCount].reduce((acc, n) => acc + churn(n), 0));

begin('filter');
let fromFilter = 0;
[kCount].filter((n) => {
  fromFilter = churn(n);
  return true;
});
check('filter', fromFilter);

begin('generator');
function* churning() {
  yield churn(kCount);
}
let fromGenerator = 0;
for (const v of churning()) fromGenerator = v;
check('generator', fromGenerator);

begin('spread');
check('spread', [...churning()][0]);

begin('replace');
// The top level may not treat a text as an object; a function may.
function replaceCase() {
  let fromReplace = 0;
  const replaced = 'a-b'.replace('-', () => {
    fromReplace = churn(kCount);
    return '+';
  });
  if (replaced !== 'a+b') throw new Error('replace gave ' + replaced);
  return fromReplace;
}
check('replace', replaceCase());

begin('regexpReplace');
function regExpReplaceCase() {
  let fromReplace = 0;
  const replaced = 'a-b'.replace(/-/g, () => {
    fromReplace = churn(kCount);
    return '+';
  });
  if (replaced !== 'a+b') throw new Error('replace gave ' + replaced);
  return fromReplace;
}
check('regexpReplace', regExpReplaceCase());

begin('assignGetter');
check('assignGetter', Object.assign({}, { get made() { return churn(kCount); } }).made);

begin('assignSetter');
const assignTarget = {
  set made(n) {
    this.result = churn(n);
  },
};
Object.assign(assignTarget, { made: kCount });
check('assignSetter', assignTarget.result);

begin('values');
check('values', Object.values({ get made() { return churn(kCount); } })[0]);

begin('arrayFrom');
check('arrayFrom', Array.from([kCount], (n) => churn(n))[0]);

begin('fromEntries');
function* entryPairs() {
  yield ['made', churn(kCount)];
}
check('fromEntries', Object.fromEntries(entryPairs()).made);

begin('join');
function joinCase() {
  let fromJoin = 0;
  const joined = [{ toString() { fromJoin = churn(kCount); return 'x'; } }, 'y'].join('-');
  if (joined !== 'x-y') throw new Error('join gave ' + joined);
  return fromJoin;
}
check('join', joinCase());

begin('arrayToString');
function arrayToStringCase() {
  let fromToString = 0;
  const text = [{ toString() { fromToString = churn(kCount); return 'x'; } }].toString();
  if (text !== 'x') throw new Error('toString gave ' + text);
  return fromToString;
}
check('arrayToString', arrayToStringCase());

begin('regexpExec');
function regExpExecCase() {
  const r = /a/;
  let fromExec = 0;
  r.exec = () => {
    fromExec = churn(kCount);
    return null;
  };
  if (r.test('abc')) throw new Error('test found a match');
  return fromExec;
}
check('regexpExec', regExpExecCase());

begin('dispose');
let fromDispose = 0;
function dropDisposable() {
  const dropped = {
    dispose() {
      fromDispose = churn(kCount);
    },
  };
  return dropped === undefined;
}
dropDisposable();
// The next collections find it dead and run its "dispose" when they end.
for (let turn = 0; turn < 100 && fromDispose === 0; turn++) churn(1000);
check('dispose', fromDispose);

// A script "exec" that match, search and matchAll's iterator call.
function churningExec(r) {
  r.exec = () => {
    r.made = churn(kCount);
    return null;
  };
  return r;
}

begin('match');
function matchCase() {
  const r = churningExec(/a/);
  if (String('abc'.match(r)) !== 'null') throw new Error('match found a match');
  return r.made;
}
check('match', matchCase());

begin('matchGlobal');
function matchGlobalCase() {
  const r = churningExec(/a/g);
  if (String('abc'.match(r)) !== 'null') throw new Error('match found a match');
  return r.made;
}
check('matchGlobal', matchGlobalCase());

begin('search');
function searchCase() {
  const r = churningExec(/a/);
  if ('abc'.search(r) !== -1) throw new Error('search found a match');
  return r.made;
}
check('search', searchCase());

begin('matchAll');
function matchAllCase() {
  // matchAll's iterator searches with a new RegExp, which finds "exec" on the prototype.
  const original = RegExp.prototype.exec;
  const r = /a/g;
  RegExp.prototype.exec = function () {
    r.made = churn(kCount);
    return null;
  };
  let found = 0;
  try {
    for (const m of 'abc'.matchAll(r)) found++;
  } finally {
    RegExp.prototype.exec = original;
  }
  if (found !== 0) throw new Error('matchAll found ' + found);
  return r.made;
}
check('matchAll', matchAllCase());

// matchAll makes its matcher with the pattern's species constructor: here a script class.
let speciesMade = 0;
let churnInConstructor = false;
class ChurningRegExp extends RegExp {
  constructor(source, flags) {
    super(source, flags);
    if (churnInConstructor) speciesMade = churn(kCount);
  }
}
function matchAllSpeciesCase() {
  const r = new ChurningRegExp('a', 'g');
  churnInConstructor = true;
  let found = 0;
  try {
    for (const m of 'abca'.matchAll(r)) found += m.index;
  } finally {
    churnInConstructor = false;
  }
  if (found !== 3) throw new Error('matchAll with a species constructor found ' + found);
  return speciesMade;
}
begin('matchAllSpecies');
check('matchAllSpecies', matchAllSpeciesCase());

begin('defineProperties');
const defined = Object.defineProperties(
  {},
  {
    made: {
      get value() {
        return churn(kCount);
      },
      enumerable: true,
    },
  },
);
check('defineProperties', defined.made);

begin('defineProperty');
check(
  'defineProperty',
  Object.defineProperty({}, 'made', {
    get value() {
      return churn(kCount);
    },
  }).made,
);

begin('create');
check(
  'create',
  Object.create(null, {
    made: {
      get value() {
        return churn(kCount);
      },
    },
  }).made,
);

// A call's spread steps a generator from a native, as JS_IterableToList does.
begin('callSpread');
check('callSpread', ((n) => n)(...churning()));

begin('iterableToList');
check('iterableToList', listOf(churning())[0]);

// "dispose" run from an exact collection and from frame steps that a native starts. Several die
// together: those still waiting, and what they hold, live through the collections the first
// one's churn makes.
let disposedBy = '';
let fromCollectorDispose = 0;
let disposedTags = 0;
function dropCollectorDisposables(count) {
  for (let k = 1; k <= count; k++) {
    const dropped = {
      data: { tag: [k] },
      dispose() {
        fromCollectorDispose = churn(kCount);
        disposedTags += this.data.tag[0];
        disposedBy = collectorCall();
      },
    };
  }
  return count;
}

begin('fullDispose');
dropCollectorDisposables(3);
collectFull();
check('fullDispose', fromCollectorDispose);
if (disposedBy !== 'collectFull') throw new Error('disposed by ' + disposedBy);
if (disposedTags !== 6) throw new Error('disposed tags ' + disposedTags);

begin('frameDispose');
fromCollectorDispose = 0;
dropCollectorDisposables(1);
for (let turn = 0; turn < 1000 && fromCollectorDispose === 0; turn++) frameStep();
check('frameDispose', fromCollectorDispose);
if (disposedBy !== 'frameStep') throw new Error('disposed by ' + disposedBy);

// Values held by the natives across the calls: the map result, the bound arguments, the object
// `new` made, all made before the collections inside.
begin('held');
const mapped = [1, 2, 3].map((n) => {
  churn(kCount / 10);
  return { n };
});
let heldSum = 0;
for (const m of mapped) heldSum += m.n;
const boundWithObject = function (o, n) {
  churn(n);
  return o.x;
}.bind(null, { x: 5 });
function Holder() {
  churn(kCount / 10);
  this.fresh = { y: 7 };
}
const holder = new Holder();
const held = heldSum + boundWithObject(kCount / 10) + holder.fresh.y;
if (held !== 18) throw new Error('held values lost: ' + held);
// Results made before a later getter or mapping collects.
const entries = Object.entries({
  get a() {
    return { n: 3 };
  },
  get b() {
    churn(kCount / 10);
    return 4;
  },
});
const fromMapped = Array.from([1, 2], (n) => {
  churn(kCount / 10);
  return { n };
});
const assigned = Object.assign(
  {},
  {
    get a() {
      return { n: 5 };
    },
    get b() {
      churn(kCount / 10);
      return 6;
    },
  },
);
const heldByHelpers = entries[0][1].n + entries[1][1] + fromMapped[0].n + fromMapped[1].n + assigned.a.n + assigned.b;
if (heldByHelpers !== 21) throw new Error('values held by the helpers lost: ' + heldByHelpers);
begin('end');
