import './commands';
// The settings area: the record, its defaults, colour themes. The settings dialog joins here.
export type { AppSettings, ReplaceRule, TerminalBackend, AgentBackend } from './appSettings';
export { DEFAULT_SETTINGS, defaultSettings } from './appSettings';
export * from './themePresets';
export { deriveUiThemeId, deriveTerminalThemeId, sortColorFamilyThemes, themeOptionGroups, themeFamily, migrateThemeSettings } from './themes';
export type { ThemeOptionGroup } from './themes';
export { themeVariables, welcomeThemeVariables } from './themeVariables';
export { changeSettings, endSettingsTyping, setSettingsInForce, settingsInForce, useSettingsInForce, useSettingsSaveFailure } from './settingsInForce';
