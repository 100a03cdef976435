// A failure as the user reads it. The backend words its errors in English; the two that say a command
// is missing from this build ("not available yet: <name>", "command <name> not found") name a command,
// which means nothing to a user, so they become one sentence in the interface language. Any other text
// is the backend's own explanation and is shown as it is.
const MISSING_COMMAND = [/^not available yet: [\w:|-]+$/, /^command [\w:|-]+ not found$/];

export function failureText(backendText: string, t: (key: string) => string): string {
  return MISSING_COMMAND.some((re) => re.test(backendText.trim())) ? t('common.notAvailable') : backendText;
}
