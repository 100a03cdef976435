import { defineConfig } from '@playwright/test';
import os from 'node:os';
import { chromiumFlags } from './tools/chromiumFlags.mjs';

// End-to-end tests drive the real page in Debian's Chromium against `brisquel --serve`
// (see e2e/fixtures.ts). No browser is ever downloaded.
export default defineConfig({
  testDir: 'e2e',
  outputDir: 'test-results',
  timeout: 30_000,
  expect: { timeout: 10_000 },
  fullyParallel: true,
  workers: Math.max(1, Math.min(4, os.cpus().length - 1)),
  retries: 0,
  reporter: [['list']],
  use: {
    headless: true,
    screenshot: 'only-on-failure',
    trace: 'off',
    viewport: { width: 1280, height: 768 },
    launchOptions: {
      executablePath: process.env.BRISQUEL_CHROMIUM ?? '/usr/bin/chromium',
      args: [...chromiumFlags],
    },
  },
});
