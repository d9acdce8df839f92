import { describe, expect, it } from "vitest";
import tableText from "../../../tests/fixtures/harmonic_tiers.json?raw";
import { harmonicTier } from "./harmonicTier";

// The same table the library search's C++ test reads.
const table = JSON.parse(tableText) as {
  keys: string[];
  tiers_by_reference: Record<string, number[]>;
};

describe("harmonicTier", () => {
  it("gives every one of the 576 key pairs the shared table's tier", () => {
    const mismatches: string[] = [];
    let pairs = 0;
    for (const [reference, tiers] of Object.entries(table.tiers_by_reference)) {
      table.keys.forEach((trackKey, i) => {
        pairs++;
        if (harmonicTier(reference, trackKey) !== tiers[i]) mismatches.push(`${trackKey} vs ${reference}`);
      });
    }
    expect(pairs).toBe(576);
    expect(mismatches).toEqual([]);
  });

  it("reads keys loosely but refuses what is not a key", () => {
    expect(harmonicTier(" 8a ", "9A")).toBe(2);
    expect(["", "13A", "8C", "A8", "—"].map((key) => harmonicTier("8A", key))).toEqual([0, 0, 0, 0, 0]);
  });
});
