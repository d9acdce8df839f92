// Audio files for the tests against the real program, made in the test: 16-bit stereo WAV at
// 44100 Hz. Runs in the Playwright worker process.

/** A 110 Hz tone pulsing once a beat at `bpm`, so the program's analysis finds that tempo. */
export function pulsingWav(bpm = 120, seconds = 20): Buffer {
  return toneWav(seconds, (t) => Math.exp(-8 * ((t * bpm) / 60 % 1)));
}

/** A steady 110 Hz drone: no beat for the analysis to find. */
export function droneWav(seconds = 20): Buffer {
  return toneWav(seconds, () => 0.5);
}

function toneWav(seconds: number, envelopeAt: (t: number) => number): Buffer {
  const rate = 44100;
  const frames = rate * seconds;
  const wav = Buffer.alloc(44 + frames * 4);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + frames * 4, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(2, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 4, 28);
  wav.writeUInt16LE(4, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(frames * 4, 40);
  for (let i = 0; i < frames; i++) {
    const t = i / rate;
    const sample = Math.round(Math.sin(2 * Math.PI * 110 * t) * envelopeAt(t) * 20000);
    wav.writeInt16LE(sample, 44 + i * 4);
    wav.writeInt16LE(sample, 46 + i * 4);
  }
  return wav;
}
