import { describe, expect, it } from "vitest";
import { testTrack } from "../backend/trackFixture";
import {
  addCandidates,
  addedStatus,
  bpmFieldText,
  checkBpm,
  checkKey,
  crateFormErrors,
  createdCrateStatus,
  draggedTrackId,
  gigBannerText,
  ruleTextsOf,
  smartRulesSummary,
  smartRulesText,
  openedTempoKey,
  TAG_BPM_RANGE,
  typedTempoKey,
} from "./prepLogic";

describe("smart crate rules", () => {
  it.each([
    ["a bound, a blank and a padded lower-case key", "120", "", " 8a ", '{"bpm_min":120,"camelot":"8A"}'],
    ["everything, in key order", "120.5", "130", "11b", '{"bpm_min":120.5,"bpm_max":130,"camelot":"11B"}'],
    ["a key name, stored as its code", "", "", "F#m", '{"camelot":"11A"}'],
    ["a minimum that is no number", "fast", "132", "", '{"bpm_max":132}'],
    ["all blank", " ", "", "  ", "{}"],
  ])("%s", (_, bpmMin, bpmMax, camelot, text) => {
    expect(smartRulesText(true, { bpmMin, bpmMax, camelot })).toBe(text);
  });

  it.each([
    ['{"bpm_min":124,"bpm_max":130,"camelot":"8A"}', "124–130 BPM, key 8A"],
    ['{"bpm_min":124}', "from 124 BPM"],
    ['{"bpm_max":130}', "up to 130 BPM"],
    ['{"camelot":"8A"}', "key 8A"],
    ["{}", "every track"],
    ["not json", "every track"],
  ])("%s reads as %s", (rules, words) => {
    expect(smartRulesSummary(rules)).toBe(words);
  });

  it("a new smart crate says it fills itself from its rules; only a playlist asks for files", () => {
    expect(createdCrateStatus("Harmonic 8A", true, '{"camelot":"8A"}')).toBe('Created smart crate "Harmonic 8A" (key 8A): it lists every analysed library track that matches.');
    expect(createdCrateStatus("All", true, "{}")).toBe('Created smart crate "All": it lists every library track.');
    expect(createdCrateStatus("Warm-up", false, "{}")).toBe('Created playlist "Warm-up". Drag files here or add from another playlist.');
  });

  it("a playlist always carries {}", () => {
    expect(smartRulesText(false, { bpmMin: "120", bpmMax: "132", camelot: "8A" })).toBe("{}");
  });

  it.each([
    ['{"bpm_min":120,"bpm_max":128.5,"camelot":"8A"}', { bpmMin: "120", bpmMax: "128.5", camelot: "8A" }],
    ['{"camelot":"5B"}', { bpmMin: "", bpmMax: "", camelot: "5B" }],
    ["", { bpmMin: "", bpmMax: "", camelot: "" }],
    ["{broken", { bpmMin: "", bpmMax: "", camelot: "" }],
    ["[120]", { bpmMin: "", bpmMax: "", camelot: "" }],
  ])("reads %j back into the form", (rules, texts) => {
    expect(ruleTextsOf(rules)).toEqual(texts);
  });
});

describe("fields checked where they are typed", () => {
  it.each([
    ["128", 128],
    ["20", 20],
    ["300", 300],
    [" 126.5 ", 126.5],
    ["", null],
  ])("tempo %j is %s", (text, value) => {
    expect(checkBpm(text, TAG_BPM_RANGE)).toEqual({ value });
  });

  it.each(["-40", "19.9", "301", "fast", "1e400"])("tempo %j is refused", (text) => {
    expect(checkBpm(text, TAG_BPM_RANGE).error).toBe("BPM must be a number from 20 to 300.");
  });

  it("a key is a Camelot code or a key name, written as its code", () => {
    expect(checkKey("Am")).toEqual({ value: "8A" });
    expect(checkKey(" 11b ")).toEqual({ value: "11B" });
    expect(checkKey("")).toEqual({ value: "" });
    expect(checkKey("banana").error).toMatch(/^Key must be a Camelot code/);
  });

  const crates = [{ id: 1, name: "Warm Up" }, { id: 2, name: "Peak" }];
  const form = { name: "Late", smart: true, bpmMin: "120", bpmMax: "132", camelot: "8A" };
  it.each([
    ["a good smart crate", form, null, {}],
    ["a blank name", { ...form, name: "  " }, null, { name: "Please enter a playlist name." }],
    ["a name another list has", { ...form, name: " warm up " }, null, { name: 'A list named "warm up" already exists.' }],
    ["its own name when edited", { ...form, name: "Peak" }, 2, {}],
    ["min above max", { ...form, bpmMin: "140", bpmMax: "100" }, null, { bpm: "Min BPM must not be above Max BPM." }],
    ["a bound out of range", { ...form, bpmMax: "1000" }, null, { bpm: "BPM must be a number from 20 to 999." }],
    ["a key that is no key", { ...form, camelot: "zz" }, null, { key: "Key must be a Camelot code (8A) or a key name (Am, F# minor)." }],
    ["rules of a playlist, which has none", { ...form, smart: false, camelot: "zz", bpmMin: "x" }, null, {}],
  ])("%s", (_, typed, editedId, errors) => {
    expect(crateFormErrors(typed, crates, editedId)).toEqual(errors);
  });
});

describe("tag editor BPM", () => {
  it.each([
    [128, "128"],
    [127.96, "128"],
    [126.25, "126.3"],
    [93.4, "93.4"],
    [0, ""], // no beat: a blank field, which a save keeps as no tempo
  ])("%f shows as %s", (bpm, text) => {
    expect(bpmFieldText(bpm)).toBe(text);
  });

});

describe("tag editor tempo and key", () => {
  const analysed = testTrack({ bpm: 124.5, camelot_key: "9A", grid_anchors_json: '[{"sample_frame":0,"beat_index":0,"bpm":124.5}]' });
  // A quick import still waiting for its analysis: the placeholders are nobody's measure.
  const waiting = testTrack({ bpm: 120, camelot_key: "8A", grid_anchors_json: "[]" });

  it("opens a measured track's tempo and key, and blanks for a track nobody measured", () => {
    expect(openedTempoKey(analysed)).toEqual({ bpm: "124.5", camelot: "9A" });
    expect(openedTempoKey(waiting)).toEqual({ bpm: "", camelot: "" });
  });

  it.each([
    ["untouched", analysed, { bpm: "124.5", camelot: "9A" }, {}],
    ["untouched, nothing measured", waiting, { bpm: "", camelot: "" }, {}],
    ["a tempo typed", analysed, { bpm: "126.7", camelot: "9A" }, { bpm: 126.7 }],
    ["a key typed as a name", waiting, { bpm: "", camelot: "am" }, { camelot_key: "8A" }],
    ["the same key typed another way", analysed, { bpm: "124.5", camelot: "Em" }, {}],
    // Blank would be stored as the lowest tempo: the library keeps its own.
    ["the tempo cleared", analysed, { bpm: "  ", camelot: "9A" }, {}],
    ["the key cleared by hand", analysed, { bpm: "124.5", camelot: "" }, { camelot_key: "" }],
  ])("%s writes %j", (_, track, typed, written) => {
    const bpm = checkBpm(typed.bpm, TAG_BPM_RANGE).value ?? null;
    const camelot = checkKey(typed.camelot).value ?? "";
    expect(typedTempoKey(typed, openedTempoKey(track), { bpm, camelot })).toEqual(written);
  });
});

it.each([
  [{ total_tracks: 12, ready_tracks: 12, missing_files: [], waveforms_generated: 0, unanalyzed_fixed: 3 }, "Gig Check: 12/12 tracks verified ready • Zero missing files!"],
  [
    { total_tracks: 5, ready_tracks: 2, missing_files: ["/a.wav", "/b.mp3", "/c.flac"], waveforms_generated: 2, unanalyzed_fixed: 0 },
    "Gig Check: 2/5 tracks verified ready • 2 waveform(s) generated • 3 missing file(s): /a.wav, /b.mp3",
  ],
])("gig banner %#", (report, text) => {
  expect(gigBannerText(report)).toBe(text);
});

it("the add panel never offers a track already in the list, and filters the rest", () => {
  const source = [1, 2, 3, 4].map((id) => testTrack({ id, title: id === 4 ? "Deep Echo" : `Song ${id}` }));
  const current = [testTrack({ id: 2 }), testTrack({ id: 9 })];
  expect(addCandidates(source, current, "").map((t) => t.id)).toEqual([1, 3, 4]);
  expect(addCandidates(source, current, "echo").map((t) => t.id)).toEqual([4]);
});

it("status and drag helpers", () => {
  expect(addedStatus(3, "Warm Up")).toBe('Added 3 new track(s) to "Warm Up".');
  expect(addedStatus(0, null)).toBe("Added 0 new track(s) to playlist.");
  expect(["42", "0", "-3", "4.5", "", "7x"].map(draggedTrackId)).toEqual([42, null, null, null, null, null]);
});
