// The assistant's commands and events (list_llm_models is declared by the settings dialog).
import type { LlmFailure } from './failureText';
import type { LlmAttachment, LlmConversationMessage } from './paneContext';

export interface StreamLlmResponseInput {
  request_id: string;
  history: string;
  user_input: string;
  shell_type: string;
  host: string | null;
  conversation: LlmConversationMessage[];
  attachments: LlmAttachment[];
}

export interface GenerateLlmAutocompleteInput {
  pane_id: number;
  request_id: string;
  terminal_context: string;
  current_input: string;
  cursor_position: number;
  shell_type: string;
}

export interface LlmAutocompleteSuggestion {
  replacement: string;
  replace_entire_input: boolean;
  description?: string;
}

declare module '../bridge/types' {
  interface Commands {
    stream_llm_response: { args: { input: StreamLlmResponseInput }; result: unknown };
    cancel_llm_response: { args: { requestId: string }; result: boolean };
    generate_llm_autocomplete: { args: { input: GenerateLlmAutocompleteInput }; result: LlmAutocompleteSuggestion[] };
    cancel_llm_autocomplete: { args: { paneId: number }; result: unknown };
    'plugin:opener|open_url': { args: { url: string }; result: null };
  }
  interface Events {
    'llm-response-start': { request_id: string; model: string; user_input: string };
    'llm-response-delta': { request_id: string; delta: string };
    // `cut`: the answer passed the backend's bound and its request was stopped there.
    'llm-response-end': { request_id: string; cut?: boolean };
    // `failure`: how an answer under way broke (or that the endpoint was never reached); absent for
    // failures the message alone describes.
    'llm-response-error': { request_id: string; message: string; failure?: LlmFailure };
    'llm-input-debug': { label: string; value: unknown };
  }
}
