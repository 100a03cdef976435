interface ImportMetaEnv {
  // "1" when a benchmark script builds the page with its measuring views.
  readonly VITE_BENCH_VIEWS?: string;
}
