// A small operating-system simulation: a priority scheduler runs an idle task, a worker, two
// handlers and two devices that pass packets to each other through queues.
// Empty links are undefined, not null: in Kel null is not equal even to itself.

const ID_IDLE = 0;
const ID_WORKER = 1;
const ID_HANDLER_A = 2;
const ID_HANDLER_B = 3;
const ID_DEVICE_A = 4;
const ID_DEVICE_B = 5;
const TASK_COUNT = 6;

const KIND_DEVICE = 0;
const KIND_WORK = 1;

const STATE_RUNNING = 0;
const STATE_RUNNABLE = 1;
const STATE_SUSPENDED = 2;
const STATE_HELD = 4;
const STATE_SUSPENDED_RUNNABLE = 3;

class Packet {
  constructor(link, id, kind) {
    this.link = link;
    this.id = id;
    this.kind = kind;
    this.a1 = 0;
    this.a2 = [0, 0, 0, 0];
  }

  // Appends this packet to the end of a queue and returns the queue's new head.
  addTo(queue) {
    this.link = undefined;
    if (queue === undefined) return this;
    let next = queue;
    while (next.link !== undefined) next = next.link;
    next.link = this;
    return queue;
  }
}

class TaskControlBlock {
  constructor(link, id, priority, queue, task) {
    this.link = link;
    this.id = id;
    this.priority = priority;
    this.queue = queue;
    this.task = task;
    this.state = queue === undefined ? STATE_SUSPENDED : STATE_SUSPENDED_RUNNABLE;
  }

  setRunning() {
    this.state = STATE_RUNNING;
  }

  markAsNotHeld() {
    this.state = this.state & (STATE_RUNNABLE | STATE_SUSPENDED);
  }

  markAsHeld() {
    this.state = this.state | STATE_HELD;
  }

  isHeldOrSuspended() {
    return (this.state & STATE_HELD) !== 0 || this.state === STATE_SUSPENDED;
  }

  markAsSuspended() {
    this.state = this.state | STATE_SUSPENDED;
  }

  markAsRunnable() {
    this.state = this.state | STATE_RUNNABLE;
  }

  run() {
    let packet = undefined;
    if (this.state === STATE_SUSPENDED_RUNNABLE) {
      packet = this.queue;
      this.queue = packet.link;
      this.state = this.queue === undefined ? STATE_RUNNING : STATE_RUNNABLE;
    }
    return this.task.run(packet);
  }

  // Queues a packet for this task; returns the task that should run next.
  checkPriorityAdd(current, packet) {
    if (this.queue === undefined) {
      this.queue = packet;
      this.markAsRunnable();
      if (this.priority > current.priority) return this;
    } else {
      this.queue = packet.addTo(this.queue);
    }
    return current;
  }
}

class Scheduler {
  constructor() {
    this.queueCount = 0;
    this.holdCount = 0;
    this.blocks = [];
    for (let i = 0; i < TASK_COUNT; i++) this.blocks[i] = undefined;
    this.list = undefined;
    this.currentTcb = undefined;
    this.currentId = 0;
  }

  addTask(id, priority, queue, task) {
    this.currentTcb = new TaskControlBlock(this.list, id, priority, queue, task);
    this.list = this.currentTcb;
    this.blocks[id] = this.currentTcb;
  }

  schedule() {
    this.currentTcb = this.list;
    while (this.currentTcb !== undefined) {
      if (this.currentTcb.isHeldOrSuspended()) {
        this.currentTcb = this.currentTcb.link;
      } else {
        this.currentId = this.currentTcb.id;
        this.currentTcb = this.currentTcb.run();
      }
    }
  }

  release(id) {
    const tcb = this.blocks[id];
    if (tcb === undefined) return tcb;
    tcb.markAsNotHeld();
    if (tcb.priority > this.currentTcb.priority) return tcb;
    return this.currentTcb;
  }

  holdCurrent() {
    this.holdCount++;
    this.currentTcb.markAsHeld();
    return this.currentTcb.link;
  }

  suspendCurrent() {
    this.currentTcb.markAsSuspended();
    return this.currentTcb;
  }

  queue(packet) {
    const t = this.blocks[packet.id];
    if (t === undefined) return t;
    this.queueCount++;
    packet.link = undefined;
    packet.id = this.currentId;
    return t.checkPriorityAdd(this.currentTcb, packet);
  }
}

class IdleTask {
  constructor(scheduler, seed, count) {
    this.scheduler = scheduler;
    this.seed = seed;
    this.count = count;
  }

  run(packet) {
    this.count--;
    if (this.count === 0) return this.scheduler.holdCurrent();
    if ((this.seed & 1) === 0) {
      this.seed = this.seed >> 1;
      return this.scheduler.release(ID_DEVICE_A);
    }
    this.seed = (this.seed >> 1) ^ 0xd008;
    return this.scheduler.release(ID_DEVICE_B);
  }
}

class DeviceTask {
  constructor(scheduler) {
    this.scheduler = scheduler;
    this.pending = undefined;
  }

  run(packet) {
    if (packet === undefined) {
      if (this.pending === undefined) return this.scheduler.suspendCurrent();
      const p = this.pending;
      this.pending = undefined;
      return this.scheduler.queue(p);
    }
    this.pending = packet;
    return this.scheduler.holdCurrent();
  }
}

class WorkerTask {
  constructor(scheduler, destination, count) {
    this.scheduler = scheduler;
    this.destination = destination;
    this.count = count;
  }

  run(packet) {
    if (packet === undefined) return this.scheduler.suspendCurrent();
    this.destination = this.destination === ID_HANDLER_A ? ID_HANDLER_B : ID_HANDLER_A;
    packet.id = this.destination;
    packet.a1 = 0;
    for (let i = 0; i < 4; i++) {
      this.count++;
      if (this.count > 26) this.count = 1;
      packet.a2[i] = this.count;
    }
    return this.scheduler.queue(packet);
  }
}

class HandlerTask {
  constructor(scheduler) {
    this.scheduler = scheduler;
    this.work = undefined;
    this.devices = undefined;
  }

  run(packet) {
    if (packet !== undefined) {
      if (packet.kind === KIND_WORK) this.work = packet.addTo(this.work);
      else this.devices = packet.addTo(this.devices);
    }
    if (this.work !== undefined) {
      const count = this.work.a1;
      if (count < 4) {
        if (this.devices !== undefined) {
          const v = this.devices;
          this.devices = this.devices.link;
          v.a1 = this.work.a2[count];
          this.work.a1 = count + 1;
          return this.scheduler.queue(v);
        }
      } else {
        const v = this.work;
        this.work = this.work.link;
        return this.scheduler.queue(v);
      }
    }
    return this.scheduler.suspendCurrent();
  }
}

function runOnce(idleCount) {
  const s = new Scheduler();
  s.addTask(ID_IDLE, 0, undefined, new IdleTask(s, 1, idleCount));
  s.blocks[ID_IDLE].setRunning();

  let queue = new Packet(undefined, ID_WORKER, KIND_WORK);
  queue = new Packet(queue, ID_WORKER, KIND_WORK);
  s.addTask(ID_WORKER, 1000, queue, new WorkerTask(s, ID_HANDLER_A, 0));

  queue = new Packet(undefined, ID_DEVICE_A, KIND_DEVICE);
  queue = new Packet(queue, ID_DEVICE_A, KIND_DEVICE);
  queue = new Packet(queue, ID_DEVICE_A, KIND_DEVICE);
  s.addTask(ID_HANDLER_A, 2000, queue, new HandlerTask(s));

  queue = new Packet(undefined, ID_DEVICE_B, KIND_DEVICE);
  queue = new Packet(queue, ID_DEVICE_B, KIND_DEVICE);
  queue = new Packet(queue, ID_DEVICE_B, KIND_DEVICE);
  s.addTask(ID_HANDLER_B, 3000, queue, new HandlerTask(s));

  s.addTask(ID_DEVICE_A, 4000, undefined, new DeviceTask(s));
  s.addTask(ID_DEVICE_B, 5000, undefined, new DeviceTask(s));

  s.schedule();
  return s.queueCount * 10000 + s.holdCount;
}

function run(rounds) {
  let sum = 0;
  for (let r = 0; r < rounds; r++) {
    sum = (sum + runOnce(1000 + r % 10)) % 1000000007;
  }
  return sum;
}

show_debug_message(run(60));
