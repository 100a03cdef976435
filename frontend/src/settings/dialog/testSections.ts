// For the tests: every section id with its title in English and in Japanese, in navigation order.
export const SECTION_TITLES: ReadonlyArray<readonly [id: string, en: string, ja: string]> = [
  ['general', 'General', '全体'],
  ['appearance-common', 'Appearance › Common', '外観 › 共通'],
  ['appearance-terminal', 'Appearance › Terminal', '外観 › ターミナル'],
  ['terminal-common', 'Terminal › Common', 'ターミナル › 共通'],
  ['terminal-passwords', 'Terminal › Passwords', 'ターミナル › パスワード'],
  ['terminal-replace', 'Terminal › String Replace', 'ターミナル › 文字列置換'],
  ['file-transfer', 'File Transfer › General', 'ファイル転送 › 全体'],
  ['llm-input', 'LLM', 'LLM'],
  ['about', 'About', 'バージョン情報'],
];
