// The assistant's exchanges: one request at a time, answers fed by the five events, Stop, Regenerate
// and Clear. Lives for the page; the panel and the request dialog read it through a store.
import { errorText, invoke, listen } from '../bridge';
import { CellStore } from '../common';
import './commands';
import type { LlmFailure } from './failureText';
import type { LlmAttachment, LlmConversationMessage } from './paneContext';
import { buildConversation, randomId } from './paneContext';

export interface AiExchange {
  id: string;
  userInput: string;
  model: string;
  apiBaseUrl: string;
  content: string;
  createdAt: string;
  running: boolean;
  history: string;
  shellType: string;
  host: string | null;
  conversation: LlmConversationMessage[];
  attachments: LlmAttachment[];
  contextLabel?: string;
  error?: string; // shown after whatever content arrived before it
  failure?: LlmFailure; // how it broke, for the error's text in the page's language
  stopped?: boolean;
  cut?: boolean; // the answer was too long: what came is kept, the rest was never received
}

export interface AiRequestContext {
  history: string;
  shellType: string;
  host: string | null;
  conversation: LlmConversationMessage[];
  attachments?: LlmAttachment[];
  label?: string;
}

export interface ConversationState {
  exchanges: AiExchange[]; // newest first
  inFlight: boolean;
  currentId: string | null;
}

export interface ConversationHost {
  baseUrl: () => string;
  openPanel: () => void;
  // Starting a request hides the pane's suggestions.
  onRequestStart: (paneId: number) => void;
}

export class Conversation extends CellStore<ConversationState> {
  private listening = false;

  constructor(private readonly host: ConversationHost) {
    super({ exchanges: [], inFlight: false, currentId: null });
  }

  private patch(id: string, change: (e: AiExchange) => Partial<AiExchange>): void {
    if (!this.state.exchanges.some((e) => e.id === id)) return;
    this.set({ exchanges: this.state.exchanges.map((e) => (e.id === id ? { ...e, ...change(e) } : e)) });
  }

  // The five events, for the life of the page.
  listen(): void {
    if (this.listening) return;
    this.listening = true;
    listen('llm-response-start', (p) => this.patch(p.request_id, () => ({ model: p.model, userInput: p.user_input, running: true })));
    listen('llm-response-delta', (p) => this.patch(p.request_id, (e) => ({ content: e.content + p.delta, running: true })));
    listen('llm-response-end', (p) => this.patch(p.request_id, () => (p.cut === true ? { running: false, cut: true } : { running: false })));
    listen('llm-response-error', (p) => this.patch(p.request_id, () => ({ error: p.message, failure: p.failure, running: false })));
    listen('llm-input-debug', (p) => console.log(`[LLM input] ${p.label}`, p.value));
  }

  newest(): AiExchange | undefined {
    return this.state.exchanges[0];
  }

  continuation(e: AiExchange): LlmConversationMessage[] {
    return buildConversation(e);
  }

  async send(paneId: number, text: string, context: AiRequestContext | null): Promise<void> {
    const userInput = text.trim();
    if (userInput === '' || this.state.inFlight || !context) return;
    this.host.onRequestStart(paneId);
    const id = randomId('llm');
    const exchange: AiExchange = {
      id,
      userInput,
      model: '',
      apiBaseUrl: this.host.baseUrl(),
      content: '',
      createdAt: new Date().toISOString(),
      running: true,
      history: context.history,
      shellType: context.shellType,
      host: context.host,
      conversation: context.conversation,
      attachments: context.attachments ?? [],
      contextLabel: context.label,
    };
    this.set({ inFlight: true, currentId: id, exchanges: [exchange, ...this.state.exchanges] });
    this.host.openPanel();
    console.log(`[LLM input] invoke stream_llm_response pane=${paneId} shell=${context.shellType} host=${context.host ?? ''} chars=${userInput.length}`); // what the user typed is never logged
    try {
      await invoke('stream_llm_response', {
        input: {
          request_id: id,
          history: context.history,
          user_input: userInput,
          shell_type: context.shellType || 'ssh',
          host: context.host,
          conversation: context.conversation,
          attachments: context.attachments ?? [],
        },
      });
    } catch (e) {
      console.error(`[LLM input] stream response error: ${errorText(e)}`);
      // The rejection repeats the error event's message; an error already told keeps its fields.
      this.patch(id, (x) => ({ error: x.error ?? errorText(e), running: false }));
    } finally {
      if (this.state.currentId === id) this.set({ currentId: null, inFlight: false });
    }
  }

  async stop(): Promise<void> {
    const id = this.state.currentId;
    if (!id) return;
    try {
      const stopped = await invoke('cancel_llm_response', { requestId: id });
      if (!stopped) return;
      if (this.state.currentId === id) this.set({ currentId: null, inFlight: false });
      this.patch(id, () => ({ running: false, stopped: true }));
    } catch (e) {
      console.error(`[LLM input] cancel response error: ${errorText(e)}`);
    }
  }

  regenerate(paneId: number): Promise<void> {
    const e = this.newest();
    if (!e || this.state.inFlight) return Promise.resolve();
    return this.send(paneId, e.userInput, {
      history: e.history,
      shellType: e.shellType,
      host: e.host,
      conversation: e.conversation,
      attachments: e.attachments,
    });
  }

  clear(): void {
    this.set({ exchanges: [] });
  }
}
