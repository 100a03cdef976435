// The four overwrite questions of the file pane. A flow that found existing targets hands over the
// name to show and what to do on Overwrite; Cancel drops it.
export type OverwriteUse = 'uploadFile' | 'uploadItems' | 'download' | 'paste';

export type OverwriteAsk = (use: OverwriteUse, name: string, overwrite: () => Promise<void>) => void;
