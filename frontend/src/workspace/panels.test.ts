import { describe, expect, it } from 'vitest';
import { readDockPanel } from './panels';

const stored = (entries: Record<string, string>) => (key: string) => entries[key] ?? null;

describe('readDockPanel', () => {
  it('defaults: the session panel floats on the left, the assistant and the preview are pinned on the right', () => {
    expect(readDockPanel('session', stored({}))).toEqual({ open: false, pinned: false, side: 'left' });
    expect(readDockPanel('assistant', stored({}))).toEqual({ open: false, pinned: true, side: 'right' });
    expect(readDockPanel('filePreview', stored({}))).toEqual({ open: false, pinned: true, side: 'right' });
  });

  it('a pinned flag counts only as exactly "true"; a side only as the other side\'s word', () => {
    expect(readDockPanel('session', stored({ 'brisquel:session-panel-pinned': 'true', 'brisquel:session-panel-side': 'right' }))).toMatchObject({ pinned: true, side: 'right' });
    expect(readDockPanel('assistant', stored({ 'brisquel:ai-panel-pinned': 'TRUE', 'brisquel:ai-panel-side': 'up' }))).toMatchObject({ pinned: false, side: 'right' });
    expect(readDockPanel('filePreview', stored({ 'brisquel:file-preview-panel-side': 'left' }))).toMatchObject({ side: 'left' });
  });
});
