// What scripts see of the GPU object, the adapter and the device: each function returns a text
// the test compares, or the value it checks natively.

// The message and kind of what `f` raised, or "nothing".
function raisedBy(f) {
  try {
    f();
  } catch (e) {
    if (typeof e === "string") return e;
    return e.name + ": " + e.message;
  }
  return "nothing";
}

function adapter() {
  return GPU.requestAdapter();
}

function device() {
  return GPU.requestAdapter().requestDevice();
}

// Two reads of the queue: two objects, each a queue.
function queueTwice() {
  const d = device();
  const a = d.queue;
  const b = d.queue;
  return { same: a === b, a: a, b: b };
}

// Members applied to receivers of another class.
function adapterMembersOnOtherReceivers() {
  const a = adapter();
  const d = device();
  const features = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(a), "features").get;
  return [
    raisedBy(() => a.requestDevice.call(d)),
    raisedBy(() => a.requestDevice.call({})),
    raisedBy(() => features.call(d.queue)),
    raisedBy(() => a.requestDevice.call(undefined)),
  ].join("\n");
}

// What a script reads of the adapter.
function adapterSummary() {
  const a = adapter();
  const info = a.info;
  return [
    Object.keys(a.limits).length,
    Object.keys(info).join(","),
    typeof info.description,
    a.isFallbackAdapter,
    GPU.getPreferredCanvasFormat(),
    Array.isArray(a.features),
    Array.isArray(GPU.wgslLanguageFeatures),
  ].join("|");
}

// A property the object and its prototype lack is the global's (modelFallbackValue, which the
// test puts there), for reads and for writes.
function globalFallback() {
  const a = adapter();
  const read = a.modelFallbackValue;
  a.modelFallbackValue = 7;
  const own = Object.getOwnPropertyNames(a).length;
  return [read, modelFallbackValue, own].join(",");
}

// The callback runs before requestAnimationFrame returns; a nested request runs its callback at
// once, inside the outer one.
function nestedFrames() {
  const order = [];
  GPU.requestAnimationFrame(() => {
    order.push("outer");
    GPU.requestAnimationFrame(() => order.push("inner"));
    order.push("outer end");
  });
  order.push("returned");
  return order.join(",");
}

function frameCallbackErrors() {
  let ran = false;
  return [
    raisedBy(() => GPU.requestAnimationFrame(5)),
    raisedBy(() => GPU.requestAnimationFrame()),
    raisedBy(() =>
      GPU.requestAnimationFrame(() => {
        ran = true;
        throw new Error("from the frame");
      })
    ),
    ran,
  ].join("\n");
}

function resourceTexture(value) {
  return GPU.getResourceTexture(value);
}
function resourceTextureView(value) {
  return GPU.getResourceTextureView(value);
}

// Completion callbacks the test starts natively; they record into the global object
// modelResults, which the test makes.
function onMapped(status, buffer) {
  // Garbage made inside the callback.
  let kept = [];
  for (let i = 0; i < 200; i++) kept = [status, buffer, kept.length];
  modelResults.status = kept[0];
  modelResults.buffer = kept[1];
}

function onCompilationInfo(info) {
  if (info === undefined) {
    modelResults.compilation = "undefined";
    return;
  }
  const m = info.messages;
  modelResults.compilation = m.length === 0 ? "0" : `${m.length}:${m[0].type}:${typeof m[0].message}:${m[0].lineNum}`;
}

function onWorkDone(status) {
  modelResults.workDone = status;
}

function throwingCompletion() {
  throw new Error("from a completion");
}

function currentView() {
  return GPU.getCurrentTextureView();
}

// Many objects over the runtime's adapter, device and queue, none kept.
function dropMany(n) {
  for (let i = 0; i < n; i++) {
    const d = GPU.requestAdapter().requestDevice();
    d.queue;
    GPU.getCurrentTextureView();
  }
}
