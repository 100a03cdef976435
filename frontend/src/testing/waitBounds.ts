import { configure } from '@testing-library/dom';

// waitFor and findBy give up after one second by default. The native suites compile and run
// beside the component tests, and on a loaded machine one jsdom render can take longer than
// that; a condition that does come true must not fail the run, so they wait as long as a test may.
configure({ asyncUtilTimeout: 20_000 });
