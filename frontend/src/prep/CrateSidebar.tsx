// The prep studio's left column: playlists and smart crates with the form to create or edit one,
// sending a crate to the autoplay queue, an inline delete confirmation, and playlist entries that
// take dragged tracks and dropped files. Page script thread.
import { useEffect, useState, type DragEvent } from "react";
import { ListPlus, Pencil, Sparkles, Trash2, X } from "lucide-react";
import { backendApi } from "../backend/pageBackend";
import type { CrateRecord } from "../backend/records";
import { TRACK_DRAG_TYPE } from "../components/deck/DeckPanel";
import { appStore } from "../store/appStore";
import { failureText } from "../store/storeContext";
import { CRATE_COLOURS, crateFormErrors, createdCrateStatus, draggedTrackId, ruleTextsOf, smartRulesText } from "./prepLogic";
import { CRATE_DEFAULT_COLOUR, shownColour } from "../common/colour";
import { isolated } from "../common/bidi";

export interface CrateSidebarProps {
  setStatus: (text: string) => void;
  addSongs: (crateId: number, ids: number[]) => Promise<void>;
  /** The playlist a dragged file is over, highlighted. */
  dropCrateId: number | null;
}

interface FormState {
  mode: "closed" | "create" | "edit";
  crateId: number | null;
  name: string;
  colour: string;
  smart: boolean;
  bpmMin: string;
  bpmMax: string;
  camelot: string;
  error: string;
  saving: boolean;
  /** Set by the first save: from then on the fields show their errors as they are typed. */
  checked: boolean;
}

const CLOSED: FormState = { mode: "closed", crateId: null, name: "", colour: CRATE_COLOURS[0], smart: false, bpmMin: "120", bpmMax: "132", camelot: "", error: "", saving: false, checked: false };

function createForm(smart: boolean): FormState {
  return { ...CLOSED, mode: "create", smart, colour: smart ? "#FF2A85" : "#00E5FF" };
}

function editForm(crate: CrateRecord): FormState {
  const rules = ruleTextsOf(crate.smart_rules_json);
  return { ...CLOSED, mode: "edit", crateId: crate.id, name: crate.name, colour: shownColour(crate.color_hex, CRATE_DEFAULT_COLOUR), smart: crate.is_smart_crate, bpmMin: rules.bpmMin, bpmMax: rules.bpmMax, camelot: rules.camelot };
}

const invalidStyle = { borderColor: "#EF4444" };

function FieldError({ text, testId }: { text: string | undefined; testId: string }) {
  if (text === undefined) return null;
  return (
    <span className="text-[10px] text-[#FCA5A5]" role="alert" data-testid={testId}>
      {text}
    </span>
  );
}

const fieldClass = "h-6 w-full rounded border border-(--border-subtle) bg-(--bg-input-well) px-1.5 text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)";

function CrateForm({ form, setForm, setStatus }: { form: FormState; setForm: (update: (f: FormState) => FormState) => void; setStatus: (text: string) => void }) {
  const crates = appStore((s) => s.crates);
  // The rules are checked as they are typed; the name once a save was tried (a new form starts blank).
  const errors = crateFormErrors(form, crates, form.mode === "edit" ? form.crateId : null);
  const nameError = form.checked ? errors.name : undefined;
  const save = async () => {
    if (form.saving) return;
    const name = form.name.trim();
    if (errors.name !== undefined || errors.bpm !== undefined || errors.key !== undefined) {
      setForm((f) => ({ ...f, checked: true }));
      return;
    }
    const rules = smartRulesText(form.smart, form);
    setForm((f) => ({ ...f, saving: true, error: "" }));
    const store = appStore.getState();
    try {
      if (form.mode === "create") {
        await store.createCrate(name, form.colour, form.smart, rules);
        setStatus(createdCrateStatus(name, form.smart, rules));
      } else {
        await store.updateCrate(form.crateId!, name, form.colour, rules);
        setStatus(form.smart ? `Updated smart crate "${isolated(name)}".` : `Updated playlist "${isolated(name)}".`);
      }
      setForm(() => CLOSED);
    } catch (error) {
      const text = `Save failed: ${failureText(error)}`;
      setStatus(text);
      setForm((f) => ({ ...f, saving: false, error: text }));
    }
  };
  const title = form.mode === "edit" ? "Edit Playlist" : form.smart ? "Create Smart Crate" : "Create New Playlist";
  // Escape closes the form as it closes a dialog; a dialog open above it takes the key itself.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || document.querySelector('[aria-modal="true"]')) return;
      setForm(() => CLOSED);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [setForm]);
  return (
    <form
      className="flex flex-col gap-1.5 rounded border border-(--border-subtle) bg-(--bg-card-elevated) p-2"
      aria-label={title}
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <div className="flex items-center">
        <span className="flex-1 text-[11px] font-bold text-(--text-primary)">{title}</span>
        <button type="button" aria-label="Close form" className="text-(--text-muted) hover:text-(--text-primary)" onClick={() => setForm(() => CLOSED)}>
          <X size={13} />
        </button>
      </div>
      <input
        autoFocus
        className={fieldClass}
        style={nameError ? invalidStyle : undefined}
        aria-label="Playlist Name"
        aria-invalid={nameError !== undefined}
        placeholder="Playlist Name..."
        value={form.name}
        onChange={(event) => {
          const name = event.target.value;
          setForm((f) => ({ ...f, name, error: "" }));
        }}
      />
      <FieldError text={nameError} testId="crate-name-error" />
      {form.smart && (
        <>
          <div className="flex gap-1">
            <input type="number" className={fieldClass} style={errors.bpm ? invalidStyle : undefined} aria-invalid={errors.bpm !== undefined} placeholder="Min BPM" aria-label="Min BPM" value={form.bpmMin} onChange={(e) => { const v = e.target.value; setForm((f) => ({ ...f, bpmMin: v })); }} />
            <input type="number" className={fieldClass} style={errors.bpm ? invalidStyle : undefined} aria-invalid={errors.bpm !== undefined} placeholder="Max BPM" aria-label="Max BPM" value={form.bpmMax} onChange={(e) => { const v = e.target.value; setForm((f) => ({ ...f, bpmMax: v })); }} />
            <input className={fieldClass} style={errors.key ? invalidStyle : undefined} aria-invalid={errors.key !== undefined} placeholder="Key 8A" aria-label="Key 8A" value={form.camelot} onChange={(e) => { const v = e.target.value; setForm((f) => ({ ...f, camelot: v })); }} />
          </div>
          <FieldError text={errors.bpm} testId="crate-bpm-error" />
          <FieldError text={errors.key} testId="crate-key-error" />
        </>
      )}
      {form.error !== "" && <span className="text-[10px] text-[#FCA5A5]" data-testid="crate-form-error">{form.error}</span>}
      <div className="flex items-center gap-1">
        {CRATE_COLOURS.map((colour) => (
          <button
            key={colour}
            type="button"
            aria-label={`Colour ${colour}`}
            aria-pressed={form.colour === colour}
            className="h-4 w-4 rounded-full border-2"
            style={{ background: colour, borderColor: form.colour === colour ? "#F8FAFC" : "transparent" }}
            onClick={() => setForm((f) => ({ ...f, colour }))}
          />
        ))}
        <button type="submit" disabled={form.saving} className="ml-auto h-6 rounded bg-[#4338CA] px-3 text-[10px] font-bold text-white disabled:opacity-50">
          {form.saving ? "Saving..." : "Save"}
        </button>
      </div>
    </form>
  );
}

export function CrateSidebar({ setStatus, addSongs, dropCrateId }: CrateSidebarProps) {
  const crates = appStore((s) => s.crates);
  const selectedCrateId = appStore((s) => s.selectedCrateId);
  const native = appStore((s) => s.isNativeShell);
  const [form, setFormState] = useState<FormState>(CLOSED);
  const [confirmDeleteId, setConfirmDeleteId] = useState<number | null>(null);
  const [trackDragOver, setTrackDragOver] = useState<number | null>(null);
  const setForm = (update: (f: FormState) => FormState) => setFormState(update);

  const sendToAutoplay = async (crate: CrateRecord) => {
    try {
      const tracks = native ? await backendApi.searchTracks({ crate_id: crate.id }) : appStore.getState().tracks;
      if (tracks.length === 0) {
        setStatus(`"${isolated(crate.name)}" is empty.`);
        return;
      }
      appStore.getState().appendTracksToAutoplayQueue(tracks);
      setStatus(`Added ${tracks.length} song(s) from "${isolated(crate.name)}" to Autoplay.`);
    } catch (error) {
      console.warn("[Quorvane] reading the crate for autoplay failed", error);
    }
  };
  const remove = async (crate: CrateRecord) => {
    setConfirmDeleteId(null);
    try {
      await appStore.getState().deleteCrate(crate.id);
      setStatus("Playlist deleted.");
    } catch (error) {
      setStatus(`Delete failed: ${failureText(error)}`);
    }
  };
  const dragOver = (crate: CrateRecord) => (event: DragEvent<HTMLDivElement>) => {
    if (crate.is_smart_crate || !event.dataTransfer.types.includes(TRACK_DRAG_TYPE)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    setTrackDragOver(crate.id);
  };
  const drop = (crate: CrateRecord) => (event: DragEvent<HTMLDivElement>) => {
    setTrackDragOver(null);
    if (crate.is_smart_crate) return;
    const id = draggedTrackId(event.dataTransfer.getData(TRACK_DRAG_TYPE));
    if (id === null) return;
    event.preventDefault();
    void addSongs(crate.id, [id]);
  };

  const entryClass = (selected: boolean, highlighted: boolean) =>
    `flex items-center gap-1.5 rounded px-1.5 py-1 text-[11px] ${highlighted ? "bg-[#4338CA55] ring-1 ring-[#00E5FF]" : selected ? "bg-(--bg-card-elevated)" : "hover:bg-(--bg-card-elevated)"}`;

  return (
    <aside className="flex w-[248px] shrink-0 flex-col gap-1.5 overflow-hidden rounded-md border border-(--border-subtle) bg-(--bg-deck-panel) p-2" data-testid="crate-sidebar">
      <div className="flex items-baseline gap-2">
        <span className="text-[12px] font-bold text-(--text-primary)">Playlists &amp; Crates</span>
        <span className="text-[10px] text-(--text-muted)">{crates.length} lists</span>
      </div>
      <div className="flex gap-1">
        <button type="button" className="h-6 flex-1 rounded border border-[#00E5FF66] text-[10px] font-bold text-[#00E5FF]" onClick={() => setFormState(createForm(false))}>
          New Playlist
        </button>
        <button type="button" className="h-6 flex-1 rounded border border-[#FF2A8566] text-[10px] font-bold text-[#FF2A85]" onClick={() => setFormState(createForm(true))}>
          Smart Crate
        </button>
      </div>
      {form.mode !== "closed" && <CrateForm form={form} setForm={setForm} setStatus={setStatus} />}
      <div className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto">
        <button type="button" className={`${entryClass(selectedCrateId === null, false)} text-left font-semibold text-(--text-primary)`} onClick={() => appStore.getState().setSelectedCrateId(null)}>
          All Library Tracks
        </button>
        {crates.map((crate) => (
          <div key={crate.id} className="flex flex-col">
            <div
              className={entryClass(selectedCrateId === crate.id, dropCrateId === crate.id || trackDragOver === crate.id)}
              data-drop-crate-id={crate.is_smart_crate ? undefined : crate.id}
              data-testid={`crate-${crate.id}`}
              onDragOver={dragOver(crate)}
              onDragLeave={() => setTrackDragOver(null)}
              onDrop={drop(crate)}
            >
              <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: shownColour(crate.color_hex, CRATE_DEFAULT_COLOUR) }} />
              <button type="button" title={crate.name} className="min-w-0 flex-1 truncate text-left text-(--text-primary)" onClick={() => appStore.getState().setSelectedCrateId(crate.id)}>
                {crate.name}
              </button>
              {crate.is_smart_crate ? (
                <Sparkles size={11} color="#FF2A85" aria-label="Smart Crate" />
              ) : (
                <span className="font-num text-[10px] text-(--text-muted)">{crate.track_count}</span>
              )}
              <button type="button" title="Add this playlist to Autoplay tab" aria-label={`Add ${crate.name} to Autoplay tab`} className="text-(--text-muted) hover:text-[#22C55E]" onClick={() => void sendToAutoplay(crate)}>
                <ListPlus size={12} />
              </button>
              <button type="button" title="Rename / Edit Playlist" aria-label={`Edit ${crate.name}`} className="text-(--text-muted) hover:text-(--text-primary)" onClick={() => setFormState(editForm(crate))}>
                <Pencil size={11} />
              </button>
              <button type="button" title="Delete Playlist" aria-label={`Delete ${crate.name}`} className="text-(--text-muted) hover:text-[#EF4444]" onClick={() => setConfirmDeleteId(confirmDeleteId === crate.id ? null : crate.id)}>
                <Trash2 size={11} />
              </button>
            </div>
            {confirmDeleteId === crate.id && (
              <div className="flex items-center gap-1 px-2 py-0.5 text-[10px] text-[#EF4444]">
                <span className="min-w-0 flex-1 truncate">Delete &quot;{crate.name}&quot;?</span>
                <button type="button" className="rounded border border-[#EF4444] px-1.5 font-bold" onClick={() => void remove(crate)}>
                  Yes
                </button>
                <button type="button" className="rounded border border-(--border-subtle) px-1.5 text-(--text-secondary)" onClick={() => setConfirmDeleteId(null)}>
                  No
                </button>
              </div>
            )}
          </div>
        ))}
      </div>
    </aside>
  );
}
