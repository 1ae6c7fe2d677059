// The preview's player: the modelled output's 16-bit samples, sent by the engine's
// worker, played at 44100 Hz at half volume as the window's preview plays them
// (s / 65536 is exact in 32-bit float, so the samples can be read back whole).
// New samples from a changed setting go on from the same place.
class KivPreview extends AudioWorkletProcessor {
  constructor() {
    super();
    this.samples = new Int16Array(0);
    this.loaded = false; // no samples have come yet: a play waits for them
    this.position = 0;
    this.playing = false;
    this.ended = false;
    this.port.onmessage = (event) => this.command(event.data);
  }

  command(message) {
    if (message.type === 'port') {
      message.port.onmessage = (event) => this.command(event.data);
    } else if (message.type === 'samples') {
      this.samples = message.samples;
      this.loaded = true;
      if (this.position > this.samples.length) this.position = this.samples.length;
      this.port.postMessage({ type: 'samples', count: this.samples.length, generation: message.generation });
    } else if (message.type === 'play') {
      this.position = message.from || 0;
      this.playing = true;
      this.ended = false;
    } else if (message.type === 'stop') {
      this.playing = false;
    }
  }

  process(inputs, outputs) {
    const channel = outputs[0][0];
    channel.fill(0);
    if (!this.playing || !this.loaded) return true;
    const n = Math.min(channel.length, this.samples.length - this.position);
    for (let i = 0; i < n; i++) channel[i] = this.samples[this.position + i] / 65536;
    this.position += Math.max(n, 0);
    if (this.position >= this.samples.length && !this.ended) {
      this.ended = true;
      this.playing = false;
      this.port.postMessage({ type: 'ended', played: this.position });
    }
    return true;
  }
}

registerProcessor('kiv-preview', KivPreview);
