import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { frontendLicenses } from './tools/licensesPlugin';

// Output names carry no content hash: the native build embeds dist/ and its generated files should
// change only when the page did.
export default defineConfig({
  plugins: [react(), frontendLicenses()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/[name].js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
      },
    },
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}', 'tools/**/*.test.ts'],
    environment: 'node',
    // Component tests wait for rendered conditions; on a loaded machine (the native suites compile
    // and run beside them) jsdom renders slowly, so the per-test bound is generous.
    testTimeout: 30_000,
    setupFiles: ['src/testing/waitBounds.ts'],
    // Console lines go straight to the worker's own output. Intercepted, each line is a message to the
    // runner, and a worker that ends while one is still on its way fails the whole run with every
    // test passed (seen on a loaded machine, from files whose logs were all written inside their tests).
    disableConsoleIntercept: true,
  },
});
