// What other areas may read of a terminal pane's screen (the assistant's context, the autocomplete's
// typed line), without reaching into the view's xterm instance.
export interface PaneCursor {
  // Buffer row (scrollback included) and column of the cursor, with that row's text.
  row: number;
  col: number;
  rowText: string;
}

export interface PaneText {
  // Every line of the buffer, scrollback first, trailing blanks trimmed.
  lines(): string[];
  cursor(): PaneCursor;
}
