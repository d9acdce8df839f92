// The settings dialog: the list font size and playlist base folder (kept by the store), the audio
// output devices with a click to switch, the connected controllers with their first mapping rules,
// and the keyboard shortcuts. The four lists are read once per opening. Page script thread.
import { useEffect, useState, type ReactNode } from "react";
import { backendApi } from "../backend/pageBackend";
import type { AudioConfig, AudioDevice, HardwareController, MidiMappingRule } from "../backend/records";
import { appStore } from "../store/appStore";
import { failureText, sendQuietly } from "../store/storeContext";
import { MAX_LIST_FONT_SIZE_PX, MIN_LIST_FONT_SIZE_PX } from "../store/settings";
import { ChooserButton } from "../components/ChooserButton";
import { ModalFrame } from "../components/ModalFrame";
import { mappingRuleLines, switchedStatus, switchFailedStatus } from "./settingsText";

const FONT_PRESETS = [12, 14, 16, 18, 20];
const FOLDER_DIALOG_TITLE = "Select Base Music Folder for Portable Playlists";

const SHORTCUTS: [string, string][] = [
  ["Space", "Deck A Play/Pause"],
  ["Shift+Space", "Deck B Play/Pause"],
  ["1-4", "Deck A Hot Cues"],
  ["7-0", "Deck B Hot Cues"],
  ["S", "Toggle Sandbox"],
  ["R", "Toggle Mix Record"],
];

interface Lists {
  devices: AudioDevice[];
  config: AudioConfig | null;
  controllers: HardwareController[];
  rules: MidiMappingRule[];
  /** The program did not answer one of the reads, so the lists say nothing. */
  unread?: boolean;
}

function Section({ title, aside, children, testId }: { title: string; aside?: ReactNode; children: ReactNode; testId: string }) {
  return (
    <section className="flex flex-col gap-2 rounded border border-(--border-subtle) bg-(--bg-background) p-2.5" data-testid={testId}>
      {/* A status too long to sit beside the title goes under it, whole. */}
      <div className="flex flex-wrap items-baseline justify-between gap-x-2 gap-y-0.5">
        <h3 className="text-[11px] font-bold tracking-wide text-[#00E5FF]">{title}</h3>
        {aside}
      </div>
      {children}
    </section>
  );
}

const smallButton = "h-6 shrink-0 rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[10px] font-bold text-(--text-secondary) hover:text-(--text-primary)";

export function SettingsModal() {
  const api = backendApi;
  const fontSize = appStore((s) => s.listFontSizePx);
  const baseFolder = appStore((s) => s.musicBaseFolder);
  const a = appStore.getState();
  const [lists, setLists] = useState<Lists>({ devices: [], config: null, controllers: [], rules: [] });
  const [status, setStatus] = useState("");

  useEffect(() => {
    if (!api.isNativeShell) return;
    let open = true;
    Promise.all([api.listAudioDevices(), api.getAudioConfig(), api.listHardwareControllers(), api.getMidiMappings()]).then(
      ([devices, config, controllers, rules]) => open && setLists({ devices, config, controllers, rules }),
      () => open && setLists((current) => ({ ...current, unread: true })),
    );
    return () => {
      open = false;
    };
  }, [api]);

  const switchDevice = async (id: string) => {
    setStatus("Switching audio output...");
    try {
      const config = await api.setAudioDevice(id);
      setLists((current) => ({ ...current, config }));
      setStatus(switchedStatus(config, id));
    } catch (error) {
      setStatus(switchFailedStatus(failureText(error)));
    }
  };

  const browse = async () => {
    try {
      const folder = await api.pickFolderDialog(baseFolder === "" ? null : baseFolder, FOLDER_DIALOG_TITLE);
      if (folder !== null && folder !== undefined) appStore.getState().setMusicBaseFolder(folder);
    } catch {
      // A failed dialog leaves the folder as it was.
    }
  };

  const ruleLines = mappingRuleLines(lists.rules);
  return (
    <ModalFrame title="SETTINGS — PLAYLIST DISPLAY, BASE FOLDER, AUDIO & MIDI" onClose={() => a.setActiveModal("none")} width={760} testId="settings-modal">
      <div className="flex flex-col gap-2.5 text-[11px] text-(--text-primary)">
        <Section title="Playlist Display & Base Folder" testId="settings-display">
          <div className="flex flex-col gap-1">
            <div className="flex items-baseline gap-2">
              <span className="font-bold">Song List Font Size:</span>
              <span className="font-num font-bold text-[#00E5FF]" data-testid="font-size">{fontSize}px</span>
              <span className="text-[10px] text-(--text-muted)">Adjusts Autoplay Playlist and Library row text size to match your screen</span>
            </div>
            <div className="flex items-center gap-2">
              <input
                type="range"
                aria-label="Playlist List Font Size"
                min={MIN_LIST_FONT_SIZE_PX}
                max={MAX_LIST_FONT_SIZE_PX}
                step={1}
                value={fontSize}
                className="min-w-0 flex-1 accent-[#4338CA]"
                onChange={(event) => a.setListFontSizePx(Number(event.target.value))}
              />
              {FONT_PRESETS.map((px) => (
                <button
                  key={px}
                  type="button"
                  className="h-6 shrink-0 rounded border px-1.5 text-[10px] font-bold"
                  style={fontSize === px ? { color: "#F8FAFC", borderColor: "#4338CA", background: "#4338CA" } : { color: "#94A3B8", borderColor: "#262645", background: "#0A0A16" }}
                  onClick={() => a.setListFontSizePx(px)}
                >
                  {px}px
                </button>
              ))}
            </div>
            <div className="truncate rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 py-1" style={{ fontSize }} data-testid="font-sample">
              Sample Playlist Row — Artist - Track Name.mp3
            </div>
          </div>
          <div className="flex flex-col gap-1">
            <div className="flex items-baseline gap-2">
              <span className="font-bold">Default Playlist Base Folder</span>
              <span className="text-[10px] text-(--text-muted)">Used for relative paths when saving, exporting &amp; loading playlists across PCs</span>
            </div>
            <div className="flex items-center gap-1.5">
              <input
                type="text"
                aria-label="Default Playlist Base Folder"
                placeholder="e.g. /home/you/Music or /media/usb/Music"
                value={baseFolder}
                className="font-num h-6 min-w-0 flex-1 rounded border border-(--border-subtle) bg-(--bg-input-well) px-2 text-[11px] text-(--text-primary) outline-none focus:border-(--border-focus)"
                onChange={(event) => a.setMusicBaseFolder(event.target.value)}
              />
              <ChooserButton className={smallButton} onClick={() => sendQuietly(browse())} note="type the path">
                Browse...
              </ChooserButton>
              {baseFolder !== "" && (
                <button type="button" className={smallButton} onClick={() => a.setMusicBaseFolder("")}>
                  Clear
                </button>
              )}
            </div>
          </div>
        </Section>

        <Section
          title="Detected PulseAudio Output Devices (Click to Select Active Output)"
          aside={<span className="text-[10px] break-words text-[#F59E0B]" data-testid="device-status">{status}</span>}
          testId="settings-devices"
        >
          {lists.devices.length === 0 ? (
            <div className="text-[10.5px] text-(--text-muted)" data-testid="no-devices">
              {!api.isNativeShell
                ? "This preview runs without the program: the program lists its sound server's outputs here."
                : lists.unread
                  ? "The program did not answer the device list; close Settings and open it again to ask anew."
                  : "No output devices: no sound server answered, or it offers none. The engine keeps time on its silent headless clock until one appears."}
            </div>
          ) : (
            <div className="grid grid-cols-2 gap-1.5">
              {lists.devices.map((device, index) => {
                const active = lists.config?.device_id === device.id;
                return (
                  <button
                    key={device.id}
                    type="button"
                    className="flex min-w-0 flex-col items-start gap-0.5 rounded border px-2 py-1 text-left"
                    style={active ? { borderColor: "#22C55E", background: "#22C55E1a" } : { borderColor: "#262645", background: "#0A0A16" }}
                    onClick={() => sendQuietly(switchDevice(device.id))}
                    data-testid="device"
                  >
                    <span className="flex w-full items-center gap-1">
                      <span className="truncate font-bold">#{index + 1} {device.name}</span>
                      {device.is_default && <span className="shrink-0 rounded bg-[#4338CA] px-1 text-[8.5px] font-bold">SYS DEF</span>}
                      {active && <span className="shrink-0 rounded bg-[#22C55E] px-1 text-[8.5px] font-bold text-[#080811]">ACTIVE</span>}
                    </span>
                    <span className="font-num truncate text-[10px] text-(--text-secondary)">
                      {device.host_type} • {device.max_channels}ch • {device.default_sample_rate} Hz
                    </span>
                  </button>
                );
              })}
            </div>
          )}
        </Section>

        <Section title="Connected MIDI / HID Controllers & QuorScript Mappings" testId="settings-controllers">
          {lists.controllers.length === 0 ? (
            <div className="text-[10.5px] text-(--text-muted)">No USB MIDI/HID DJ controllers detected. Plug &amp; Play hot-swap ready + Soft Takeover armed.</div>
          ) : (
            <div className="flex flex-col gap-1">
              {lists.controllers.map((controller) => (
                <div key={controller.id} className="flex items-center gap-2" data-testid="controller">
                  <span className="truncate font-bold">{controller.name}</span>
                  <span className="shrink-0 rounded border border-[#FF2A85] px-1 text-[9px] font-bold text-[#FF2A85]">{controller.protocol}</span>
                </div>
              ))}
            </div>
          )}
          {ruleLines.length > 0 && (
            <div className="font-num flex flex-col gap-0.5 rounded bg-(--bg-input-well) p-1.5 text-[10px] text-(--text-secondary)">
              {ruleLines.map((line, index) => (
                <div key={index} className="truncate" data-testid="mapping-rule">
                  {line}
                </div>
              ))}
            </div>
          )}
        </Section>

        <Section title="Performance Keyboard Shortcuts" testId="settings-shortcuts">
          <div className="grid grid-cols-3 gap-x-4 gap-y-1">
            {SHORTCUTS.map(([key, action]) => (
              <div key={key} className="flex items-center gap-2">
                <kbd className="font-num min-w-[74px] rounded border border-(--border-subtle) bg-(--bg-input-well) px-1.5 text-center text-[10px] text-[#00E5FF]">{key}</kbd>
                <span className="text-(--text-secondary)">{action}</span>
              </div>
            ))}
          </div>
        </Section>
      </div>
    </ModalFrame>
  );
}
