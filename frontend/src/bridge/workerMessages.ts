// What the page and the socket worker say to each other.
export type ToSocketWorker = { kind: 'open'; url: string } | { kind: 'send'; text: string } | { kind: 'close' };
export type FromSocketWorker =
  | { kind: 'open' }
  | { kind: 'message'; data: ArrayBuffer | string }
  | { kind: 'error' }
  | { kind: 'close'; code: number };
