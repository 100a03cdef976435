import { useCallback, useEffect, useState } from 'react';
import { listen, type Events } from '../bridge';

type PromptEvent = 'builtin-auth-prompt' | 'builtin-host-key-prompt';
type Payload<E extends PromptEvent> = Events[E];

// The questions of one event that are not answered yet, oldest first, heard from mount to unmount.
// Every payload is kept as it came: nothing is dropped, merged or reordered. `take` removes one
// question, whether or not it is still the head.
export function usePromptQueue<E extends PromptEvent>(event: E): { head: Payload<E> | null; take: (p: Payload<E>) => void } {
  const [queue, setQueue] = useState<readonly Payload<E>[]>([]);
  useEffect(() => listen(event, (p) => setQueue((q) => [...q, p])), [event]);
  const take = useCallback((p: Payload<E>) => setQueue((q) => q.filter((x) => x !== p)), []);
  return { head: queue[0] ?? null, take };
}

// What each question dialog gets from its queue: the head, and the removal of a question, which the
// dialog calls before its answer goes out.
export interface PromptDialogProps<P> {
  prompt: P | null;
  onAnswered: (prompt: P) => void;
}

// A refused answer (its connection has ended meanwhile) is not the user's concern: the question is
// gone from its queue already. Nothing is logged either, since a credential answer carries the secret.
export const ignoreRefusal = (): void => {};
