// Saved passwords at a terminal's password prompt: while a pane shows a prompt, the keys typed into
// it are gathered so that Enter can offer to save them, and the passwords saved for the pane's target
// are offered in the pane's suggestion list. The offer to save waits until the password has plainly
// been taken: the program wrote something after the answer and was then quiet for a moment without
// asking again. A prompt asked again, or a refusal in what follows ("Permission denied, please try
// again"), withdraws it, so a wrong password is never offered. Only a host's password is offered: an
// ssh pane's prompt that asks for a key's pass phrase, and any prompt of a local pane, are still
// captured (so nothing else records what is typed) but nothing is offered or saved. Log lines name steps and lengths,
// never what was typed.
import { errorText } from '../bridge';
import { Emitter } from '../common';

export interface PasswordTarget {
  host: string;
  user: string;
  port: number;
}

export interface PasswordSuggestion extends PasswordTarget {
  paneId: number;
  prompts: string[];
}

export interface SaveOffer extends PasswordTarget {
  paneId: number;
  password: string;
  prompt: string;
}

export interface PasswordPromptEvent {
  pane_id: number;
  matched: boolean;
  matched_text: string;
}

// What the flow needs of the page; the real one calls the bridge and reads the workspace.
export interface CaptureDeps {
  paneInfo(paneId: number): { shellType: string; host: string } | undefined;
  passwordSaving(): boolean;
  hostDetails(alias: string): Promise<PasswordTarget>;
  osUser(): Promise<string>;
  savedPrompts(target: PasswordTarget): Promise<string[]>;
  isDuplicate(target: PasswordTarget, password: string, prompt: string): Promise<boolean>;
  save(target: PasswordTarget, password: string, prompt: string): Promise<unknown>;
  inject(paneId: number, target: PasswordTarget, index: number): Promise<unknown>;
  log(line: string): void;
}

interface PaneCapture {
  active: boolean;
  buffer: string;
  prompt: string;
  offers: boolean; // the prompt asks for the password of the pane's host
  generation: number; // advances at every matched prompt; answers for an older one are dropped
}

// OpenSSH's "Enter passphrase for key '…':" asks for a key's secret, not the host's password.
export function isPassphrasePrompt(promptText: string): boolean {
  return /passphrase/i.test(promptText);
}

// How long the program must stay quiet after answering before the offer shows.
export const OFFER_HOLD_MS = 500;
// What a program says when it turned the password down.
const REFUSED = /permission denied|try again|incorrect|authentication failed|access denied/i;
// How much of what follows an answer is looked at.
const ANSWER_TAIL = 2048;

// The output that followed an answer typed at a prompt, and the offer waiting on it.
interface HeldAnswer {
  text: string;
  decoder: TextDecoder;
  offer: SaveOffer | null;
  timer: ReturnType<typeof setTimeout> | undefined;
}

const CTRL_C = '\x03';
const CTRL_Z = '\x1a';

export class PasswordCapture {
  private readonly panes = new Map<number, PaneCapture>();
  private readonly changes = new Emitter();
  suggestion: PasswordSuggestion | null = null;
  saveOffer: SaveOffer | null = null;
  // Why the offered password could not be saved; the offer stays open with it.
  saveError: string | null = null;
  private injected = false;
  private readonly answers = new Map<number, HeldAnswer>();

  constructor(
    private readonly deps: CaptureDeps,
    private readonly holdMs = OFFER_HOLD_MS,
  ) {}

  readonly subscribe = this.changes.on;

  private changed(): void {
    this.changes.emit();
  }

  private log(label: string, details: Record<string, unknown> = {}): void {
    this.deps.log(`[Password] ${label} ${JSON.stringify(details)}`);
  }

  private pane(id: number): PaneCapture {
    let p = this.panes.get(id);
    if (!p) {
      p = { active: false, buffer: '', prompt: '', offers: false, generation: 0 };
      this.panes.set(id, p);
    }
    return p;
  }

  isCapturing(paneId: number): boolean {
    return this.panes.get(paneId)?.active ?? false;
  }

  forget(paneId: number): void {
    this.withdraw(paneId, 'pane gone');
    this.panes.delete(paneId);
    if (this.suggestion?.paneId === paneId) this.hideSuggestion();
    if (this.saveOffer?.paneId === paneId) this.closeSaveOffer();
  }

  private restart(p: PaneCapture): void {
    p.active = true;
    p.buffer = '';
  }

  private hideSuggestion(): void {
    this.suggestion = null;
    this.changed();
  }

  private closeSaveOffer(): void {
    this.saveOffer = null;
    this.saveError = null;
    this.changed();
  }

  // The triple under which the pane's passwords are kept.
  async target(paneId: number, step: '' | 'save dialog ' = ''): Promise<PasswordTarget> {
    return (await this.resolve(paneId, step)).target;
  }

  // `fallback`: an ssh alias whose details could not be read stands in for itself on port 22. That
  // target may stop matching once the details can be read again, so nothing is saved under it.
  private async resolve(paneId: number, step: '' | 'save dialog '): Promise<{ target: PasswordTarget; fallback: boolean }> {
    const info = this.deps.paneInfo(paneId);
    if (info?.shellType === 'ssh') {
      try {
        const t = await this.deps.hostDetails(info.host);
        this.log(`${step}resolved ssh host details`, { paneId, port: t.port });
        return { target: t, fallback: false };
      } catch (e) {
        const t = { host: info.host, user: await this.deps.osUser(), port: 22 };
        this.log(`${step}fallback ssh host details`, { paneId, error: errorText(e) });
        return { target: t, fallback: true };
      }
    }
    const t = { host: info?.host || info?.shellType || 'local', user: await this.deps.osUser(), port: 0 };
    this.log(`${step}resolved local host details`, { paneId });
    return { target: t, fallback: false };
  }

  async onPrompt(e: PasswordPromptEvent): Promise<void> {
    const p = this.pane(e.pane_id);
    if (!e.matched) {
      p.active = false;
      p.buffer = '';
      if (this.suggestion?.paneId === e.pane_id) this.hideSuggestion();
      this.log('prompt unmatched; clear capture', { paneId: e.pane_id });
      return;
    }
    this.withdraw(e.pane_id, 'prompt asked again');
    p.prompt = e.matched_text;
    this.restart(p);
    const generation = ++p.generation;
    this.log('prompt matched; start capture immediately', { paneId: e.pane_id, promptLength: e.matched_text.length });
    p.offers = this.deps.paneInfo(e.pane_id)?.shellType === 'ssh' && !isPassphrasePrompt(e.matched_text);
    if (!p.offers) {
      this.log('not a host password prompt; nothing offered', { paneId: e.pane_id });
      return;
    }
    const target = await this.target(e.pane_id);
    if (!this.deps.passwordSaving()) {
      this.log('password saving disabled; keep capture without save', { paneId: e.pane_id });
      return;
    }
    let prompts: string[];
    try {
      prompts = await this.deps.savedPrompts(target);
    } catch (err) {
      this.log('failed to load saved prompts; keep capture', { paneId: e.pane_id, error: errorText(err) });
      return;
    }
    if (generation !== p.generation) return; // a newer prompt of this pane took over
    if (prompts.length === 0) {
      this.log('no saved prompts; keep capture', { paneId: e.pane_id });
    } else if (p.buffer !== '') {
      this.log('skip password suggestions; user already typing', { paneId: e.pane_id, count: prompts.length });
    } else {
      this.suggestion = { paneId: e.pane_id, ...target, prompts };
      this.log('show password suggestions', { paneId: e.pane_id, count: prompts.length });
      this.changed();
    }
  }

  onInput(paneId: number, data: string): void {
    const p = this.pane(paneId);
    if (this.suggestion?.paneId === paneId && !data.startsWith('\x1b[')) {
      this.hideSuggestion();
      this.restart(p);
      this.log('suggest dismissed by terminal input; start capture', { paneId });
    }
    if (!p.active) return;
    if (data === '\r') {
      const password = p.buffer;
      p.active = false;
      p.buffer = '';
      this.log('capture enter', { paneId, length: password.length });
      if (password !== '' && p.offers) {
        this.withdraw(paneId, 'another answer');
        const answer: HeldAnswer = { text: '', decoder: new TextDecoder(), offer: null, timer: undefined };
        this.answers.set(paneId, answer);
        void this.offerSave(paneId, password, p.prompt, answer);
      }
    } else if (data === CTRL_C || data === CTRL_Z) {
      p.active = false;
      p.buffer = '';
      this.log('capture canceled', { paneId, code: data.charCodeAt(0) });
    } else if (data === '\x7f') {
      p.buffer = [...p.buffer].slice(0, -1).join('');
      this.log('capture backspace', { paneId, length: [...p.buffer].length });
    } else if ([...data].length === 1 && data.codePointAt(0)! >= 32) {
      p.buffer += data;
      this.log('capture char', { paneId, length: [...p.buffer].length });
    } else {
      this.log('capture ignored input', { paneId, length: data.length });
    }
  }

  // What the pane's program wrote: after an answer, it decides whether the offer is made.
  onOutput(paneId: number, data: Uint8Array): void {
    const a = this.answers.get(paneId);
    if (!a) return;
    a.text = (a.text + a.decoder.decode(data, { stream: true })).slice(-ANSWER_TAIL);
    if (REFUSED.test(a.text)) this.withdraw(paneId, 'password refused');
    else this.armRelease(paneId, a);
  }

  private armRelease(paneId: number, a: HeldAnswer): void {
    // The echo of Enter alone says nothing yet.
    if (!a.offer || !/\S/.test(a.text)) return;
    clearTimeout(a.timer);
    a.timer = setTimeout(() => this.release(paneId, a), this.holdMs);
  }

  private release(paneId: number, a: HeldAnswer): void {
    if (this.answers.get(paneId) !== a || !a.offer) return;
    this.answers.delete(paneId);
    if (!this.deps.passwordSaving()) {
      this.log('save dialog skipped; password saving disabled', { paneId });
      return;
    }
    this.saveOffer = a.offer;
    this.saveError = null;
    this.log('open save password dialog', { paneId });
    this.changed();
  }

  private withdraw(paneId: number, why: string): void {
    const a = this.answers.get(paneId);
    if (!a) return;
    clearTimeout(a.timer);
    this.answers.delete(paneId);
    if (a.offer) this.log(`save dialog withdrawn; ${why}`, { paneId });
  }

  private async offerSave(paneId: number, password: string, prompt: string, answer: HeldAnswer): Promise<void> {
    const offer = await this.checkedOffer(paneId, password, prompt);
    if (this.answers.get(paneId) !== answer) {
      if (offer) this.log('save dialog skipped; answer withdrawn', { paneId });
      return;
    }
    if (!offer) {
      // Nothing will be offered: the pane's output need not be watched for it any longer.
      this.answers.delete(paneId);
      return;
    }
    answer.offer = offer;
    this.log('save dialog held until the answer is taken', { paneId });
    this.armRelease(paneId, answer);
  }

  // The offer for an answer, or null (with the reason logged) when none is to be made.
  private async checkedOffer(paneId: number, password: string, prompt: string): Promise<SaveOffer | null> {
    const { target, fallback } = await this.resolve(paneId, 'save dialog ');
    if (!this.deps.passwordSaving()) {
      this.log('save dialog skipped; password saving disabled', { paneId });
      return null;
    }
    if (fallback) {
      this.log('save dialog skipped; host details unavailable', { paneId });
      return null;
    }
    let duplicate: boolean;
    try {
      duplicate = await this.deps.isDuplicate(target, password, prompt);
      this.log('duplicate check completed', { paneId, duplicate });
    } catch (e) {
      this.log('duplicate check failed; save dialog skipped', { paneId, error: errorText(e) });
      return null;
    }
    if (duplicate) {
      this.log('save dialog skipped; duplicate password', { paneId });
      return null;
    }
    return { paneId, ...target, password, prompt };
  }

  async confirmSave(): Promise<void> {
    const offer = this.saveOffer;
    if (!offer) return;
    this.log('save password confirmed', { paneId: offer.paneId });
    const { paneId, password, prompt, ...target } = offer;
    try {
      await this.deps.save(target, password, prompt);
    } catch (e) {
      // Nothing was stored (no keyring, say): the offer stays open and says why, so the user can
      // try again or cancel knowingly.
      this.log('save password failed', { paneId, error: errorText(e) });
      if (this.saveOffer === offer) {
        this.saveError = errorText(e);
        this.changed();
      }
      return;
    }
    if (this.saveOffer === offer) this.closeSaveOffer();
  }

  cancelSave(): void {
    this.closeSaveOffer();
  }

  // `index`: the chosen row's place in the suggestion's prompt list.
  choose(index: number): void {
    const s = this.suggestion;
    if (!s || index < 0 || index >= s.prompts.length) return;
    this.injected = true;
    this.hideSuggestion();
    const { paneId, prompts: _prompts, ...target } = s;
    this.deps.inject(paneId, target, index).catch((e) => this.log('inject saved password failed', { paneId, error: errorText(e) }));
  }

  dismiss(): void {
    const s = this.suggestion;
    if (!s) return;
    if (this.injected) this.injected = false;
    else this.restart(this.pane(s.paneId));
    this.hideSuggestion();
  }
}
