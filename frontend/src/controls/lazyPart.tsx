import { lazy, Suspense, type ComponentType } from 'react';

// A component whose code is fetched when it is first drawn, not with the page: the first screen
// waits only for what it shows. Until the code is there the component draws nothing.
export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const Loaded = lazy(async () => ({ default: await load() }));
  function LazyPart(props: P) {
    return (
      <Suspense fallback={null}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  return LazyPart;
}
