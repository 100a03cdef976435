// The sideways wave of the welcome picture: 157 frames (pi / 0.02) per wave, an amplitude that
// swells to 100 px and back, four full waves over the picture's height.
export const WAVE_FRAMES = Math.round(Math.PI / 0.02);

export function waveShift(counter: number, line: number, lines: number): number {
  const amplitude = Math.abs(Math.sin(counter * 0.02)) * 100;
  const phase = (line / lines) * 2 * Math.PI * 4;
  return Math.sin(counter * 0.1 + phase) * amplitude;
}

// The pause before each wave: 3 s plus up to 7 s, from a random number in [0, 1).
export function wavePause(random: number): number {
  return 3000 + random * 7000;
}
