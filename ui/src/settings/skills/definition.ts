/** Pieces of a comma-separated text, trimmed, without empty pieces, each once in first-seen order. */
export function splitTags(text: string): string[] {
  return uniqueNonEmpty(text.split(","));
}

/** Trimmed values without the empty ones, each once, in first-seen order. */
export function uniqueNonEmpty(values: readonly string[]): string[] {
  const out: string[] = [];
  for (const value of values) {
    const trimmed = value.trim();
    if (trimmed !== "" && !out.includes(trimmed)) out.push(trimmed);
  }
  return out;
}

export interface SkillForm {
  id: string;
  name: string;
  description: string;
  tags: string;
  content: string;
}

export interface SkillDefinition {
  id: string;
  name: string;
  description: string;
  tags: string[];
  content: string;
}

export function skillDefinition(form: SkillForm): SkillDefinition {
  return {
    id: form.id.trim(),
    name: form.name.trim(),
    description: form.description.trim(),
    tags: splitTags(form.tags),
    content: form.content.trim(),
  };
}
