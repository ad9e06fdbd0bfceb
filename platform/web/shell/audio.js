// Plays the game's sound: 16-bit stereo frames from a ring in the game's
// shared memory, which the game's mixer thread keeps filled ahead.
class SiloOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = null;
    this.port.onmessage = (e) => {
      const d = e.data;
      this.ring = new Int16Array(d.memory, d.ring, d.frames * 2);
      this.state = new Int32Array(d.memory, d.state, 4);
      this.mask = d.frames - 1;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.ring || out.length < 2) return true;
    const left = out[0], right = out[1], n = left.length;
    const read = Atomics.load(this.state, 0);
    const have = (Atomics.load(this.state, 1) - read) | 0;
    const take = Math.min(n, have);
    for (let i = 0; i < take; i++) {
      const j = ((read + i) & this.mask) * 2;
      left[i] = this.ring[j] / 32768;
      right[i] = this.ring[j + 1] / 32768;
    }
    Atomics.store(this.state, 0, (read + take) | 0);
    if (take < n) Atomics.add(this.state, 3, 1);
    return true;
  }
}
registerProcessor('silo-output', SiloOutput);
