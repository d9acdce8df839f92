// The harmonic tier chip beside a library row's key. Rendered on the page's script thread.

const TIERS: Record<number, { label: string; colour: string; text: string }> = {
  1: { label: "PERFECT", colour: "#22C55E", text: "#22C55E" },
  2: { label: "±1 5TH", colour: "#00E5FF", text: "#00E5FF" },
  3: { label: "REL MAJ/MIN", colour: "#F59E0B", text: "#F59E0B" },
  4: { label: "ENERGY +2", colour: "#A855F7", text: "#C084FC" },
};

export function TierBadge({ tier }: { tier: number }) {
  const look = TIERS[tier];
  if (look === undefined) return null;
  return (
    <span
      className="shrink-0 rounded border px-1 text-[9px] leading-[14px] font-bold whitespace-nowrap"
      // Alpha 0x33 is 20 %, 0x66 is 40 %.
      style={{ background: `${look.colour}33`, color: look.text, borderColor: `${look.colour}66` }}
      data-testid="tier-badge"
    >
      {look.label}
    </span>
  );
}
