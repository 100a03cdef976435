// The tools the start-up check may report, in the order the backend lists them.
const REQUIREMENT_KEYS = ['ssh', 'sshAdd', 'sshKeygen', 'sshAgent'] as const;
export type RequirementKey = (typeof REQUIREMENT_KEYS)[number];

export function knownMissing(result: unknown): RequirementKey[] {
  const missing = (result as { missing?: unknown } | null)?.missing;
  if (!Array.isArray(missing)) return [];
  return missing
    .map((m) => (m as { key?: unknown } | null)?.key)
    .filter((k): k is RequirementKey => (REQUIREMENT_KEYS as readonly unknown[]).includes(k));
}
