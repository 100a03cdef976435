import type { PtyOutput } from './types';

// Binary frame kinds sent by the backend. Layout of pty-output:
// [kind = 1][pane_id: u8][flags: bit0 clear_screen, bit1 has_visible_content][raw bytes...]
export const PTY_OUTPUT_FRAME = 1;
const HEADER = 3;

export function decodeBinaryFrame(buffer: ArrayBuffer): { event: 'pty-output'; payload: PtyOutput } | null {
  if (buffer.byteLength < HEADER) return null;
  const head = new Uint8Array(buffer, 0, HEADER);
  if (head[0] !== PTY_OUTPUT_FRAME) return null;
  const flags = head[2];
  return {
    event: 'pty-output',
    payload: {
      pane_id: head[1],
      data: new Uint8Array(buffer, HEADER),
      clear_screen: (flags & 1) !== 0,
      has_visible_content: (flags & 2) !== 0,
    },
  };
}
