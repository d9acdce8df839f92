// The stem model manager dialog: the stems engine's capabilities, the built-in separator, the
// running download and the catalogue of separation models to download, activate or delete. Polls
// the four stem reads while it is open (stemManagerPoller). Page script thread.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { backendApi } from "../backend/pageBackend";
import type { StemDownloadStatus, StemModelCatalogEntry } from "../backend/records";
import { ModalFrame } from "../components/ModalFrame";
import { appStore } from "../store/appStore";
import { failureText } from "../store/storeContext";
import { downloadPercent, sizeText } from "./stemMixing";
import { startStemManagerPoller, type StemManagerPoller } from "./stemManagerPoller";

export const PREVIEW_DOWNLOAD_NOTICE = "Model downloads run in the native Quorvane desktop application.";

const BUILT_IN_NOTE =
  "Note: The built-in DSP separator is heuristic (frequency bands + Mid/Side phase + harmonic-percussive masking) so Quorvane works immediately on first launch with zero downloads. It does not produce clean neural vocal/instrumental isolation equivalent to HTDemucs ONNX AI.";

function Tile({ title, value, note }: { title: string; value: string; note: string }) {
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-0.5 rounded border border-(--border-subtle) bg-(--bg-input-well) p-2">
      <span className="text-[9px] font-bold tracking-wider text-(--text-muted) uppercase">{title}</span>
      <span className="truncate text-[12px] font-semibold text-(--text-primary)" title={value}>
        {value}
      </span>
      <span className="text-[10px] text-(--text-secondary)">{note}</span>
    </div>
  );
}

function SmallButton({ children, onClick, lit, colour = "#00E5FF", disabled, title, label }: {
  children: ReactNode;
  onClick?: () => void;
  lit?: boolean;
  colour?: string;
  disabled?: boolean;
  title?: string;
  label?: string;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={label}
      disabled={disabled}
      className="h-6 shrink-0 rounded border px-2 text-[10px] font-bold whitespace-nowrap disabled:opacity-50"
      style={lit ? { color: colour, borderColor: colour, background: `${colour}26` } : { color: "var(--text-primary)", borderColor: "var(--border-subtle)", background: "var(--bg-card-elevated)" }}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function DownloadBox({ status, onCancel, onRetry }: { status: StemDownloadStatus; onCancel: () => void; onRetry: (id: string) => void }) {
  let body: ReactNode = null;
  switch (status.state) {
    case "Downloading":
      body = (
        <>
          <div className="flex items-center gap-2 text-[11px]">
            <span className="min-w-0 flex-1 truncate text-(--text-primary)">
              Downloading {status.model_id} (Attempt {status.attempt}/4)...
            </span>
            <span className="font-num text-(--text-secondary)">
              {sizeText(status.bytes_downloaded)} / {sizeText(status.total_bytes === 0 ? 1 : status.total_bytes)}
            </span>
            <span className="font-num text-(--text-secondary)">{status.speed_mbps.toFixed(1)} MB/s</span>
            <SmallButton onClick={onCancel}>Cancel</SmallButton>
          </div>
          <div className="h-1.5 overflow-hidden rounded-full bg-(--bg-input-well)">
            <div className="h-full rounded-full bg-[#00E5FF]" style={{ width: `${downloadPercent(status.bytes_downloaded, status.total_bytes)}%` }} data-testid="download-bar" />
          </div>
        </>
      );
      break;
    case "VerifyingSha256":
      body = (
        <div className="flex items-center gap-2 text-[11px] text-(--text-primary)">
          <span className="inline-block h-3 w-3 animate-spin rounded-full border-2 border-[#00E5FF] border-t-transparent" />
          Verifying SHA-256 cryptographic digest for {status.model_id}...
        </div>
      );
      break;
    case "Installed":
      // Only a digest checked against a published one is called verified.
      body = status.verified ? (
        <div className="text-[11px] text-[#22C55E]">Installed &amp; SHA-256 Verified ({status.sha256.slice(0, 16)}...)</div>
      ) : (
        <div className="text-[11px] text-[#F59E0B]">Installed, not verified: no published SHA-256 to check ({status.sha256.slice(0, 16)}...)</div>
      );
      break;
    case "Failed":
      body = (
        <div className="flex items-center gap-2 text-[11px]">
          <span className="min-w-0 flex-1 text-[#EF4444]">
            Download Failed ({status.model_id}): {status.error}
          </span>
          <SmallButton onClick={() => onRetry(status.model_id)}>Retry / Resume</SmallButton>
        </div>
      );
      break;
    default:
      body = null;
  }
  return (
    <div className="flex flex-col gap-1 rounded border border-(--border-subtle) bg-(--bg-input-well) p-2" data-testid="download-status">
      {body}
    </div>
  );
}

function CatalogCard({ entry, onDownload, poller }: { entry: StemModelCatalogEntry; onDownload: (id: string) => void; poller: () => StemManagerPoller | null }) {
  const manifest = appStore((s) => s.modelManifest);
  const status = appStore((s) => s.downloadStatus);
  const native = appStore((s) => s.isNativeShell);
  // Where the machine has no DirectML (Linux), no model offers it.
  const directml = appStore((s) => s.stemCapabilities.directml_supported);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const installed = manifest.installed[entry.id];
  const active = manifest.active_model_id === entry.id;
  const downloading = status.state === "Downloading" && status.model_id === entry.id;
  const failed = status.state === "Failed" && status.model_id === entry.id ? status.error : null;
  // Only a file whose digest matched a published one is called verified.
  const published = entry.expected_sha256 !== "";
  const verified = installed !== undefined && published && installed.sha256.toLowerCase() === entry.expected_sha256.toLowerCase();

  const thenRefresh = (command: () => Promise<unknown>) => {
    if (!native) return;
    command()
      .catch(() => undefined)
      .finally(() => poller()?.refreshSoon());
  };

  return (
    <div className="flex flex-col gap-1 rounded border bg-(--bg-card-elevated) p-2" style={{ borderColor: active ? "#00E5FF" : "var(--border-subtle)" }} data-testid={`model-${entry.id}`}>
      <div className="flex items-center gap-2">
        <span className="text-[12px] font-bold text-(--text-primary)">{entry.name}</span>
        <span className="font-num text-[10px] text-(--text-secondary)">v{entry.version}</span>
        <span className="rounded border border-(--border-subtle) px-1 text-[9px] text-(--text-secondary)">{entry.license} License</span>
        {entry.supports_directml && directml && <span className="rounded border border-[#22C55E] px-1 text-[9px] font-bold text-[#22C55E]">DirectML GPU</span>}
        {published ? (
          <span className="rounded border border-[#22C55E] px-1 text-[9px] font-bold text-[#22C55E]">SHA-256 Checked</span>
        ) : (
          <span className="rounded border border-[#F59E0B] px-1 text-[9px] font-bold text-[#F59E0B]" title="The catalogue publishes no digest for this model: a download cannot be checked against one">
            No published SHA-256
          </span>
        )}
        <div className="ml-auto flex items-center gap-1">
          {installed ? (
            <>
              <SmallButton lit={active} colour="#00E5FF" onClick={() => thenRefresh(() => backendApi.setActiveStemModel(entry.id))}>
                {active ? "ACTIVE AI MODEL" : "ACTIVATE"}
              </SmallButton>
              <SmallButton title="Delete local ONNX file" label={`Delete ${entry.name}`} colour="#EF4444" lit={confirmDelete} onClick={() => setConfirmDelete(!confirmDelete)}>
                Delete
              </SmallButton>
            </>
          ) : (
            <SmallButton disabled={downloading} onClick={() => onDownload(entry.id)}>
              {downloading ? "Downloading..." : "Download ONNX"}
            </SmallButton>
          )}
        </div>
      </div>
      {installed && confirmDelete && (
        <div className="flex items-center gap-2 text-[11px] text-[#EF4444]" data-testid="confirm-delete">
          <span>Delete the local model file of &quot;{entry.name}&quot;?</span>
          <SmallButton
            colour="#EF4444"
            lit
            onClick={() => {
              setConfirmDelete(false);
              thenRefresh(() => backendApi.deleteStemModel(entry.id));
            }}
          >
            Yes
          </SmallButton>
          <SmallButton onClick={() => setConfirmDelete(false)}>No</SmallButton>
        </div>
      )}
      {failed !== null && (
        <div className="flex items-center gap-2 rounded border border-[#EF4444]/60 bg-[#EF4444]/15 px-2 py-1 text-[11px] text-[#FCA5A5]" role="alert" data-testid={`model-failure-${entry.id}`}>
          <span className="min-w-0 flex-1 break-words">Download Failed: {failed}</span>
          <SmallButton onClick={() => onDownload(entry.id)}>Retry / Resume</SmallButton>
        </div>
      )}
      <p className="text-[11px] text-(--text-secondary)">{entry.description}</p>
      <p className="text-[10px] text-(--text-muted)">
        Source: {entry.source_repo} • Est. Size: {sizeText(entry.approx_size_bytes)} • ORT ≥ {entry.ort_min_version}
      </p>
      {installed && (
        <p className="font-num text-[10px]" style={{ color: verified ? "#22C55E" : "#F59E0B" }}>
          {verified ? "Verified Local File" : "Local File, not verified"} ({sizeText(installed.size_bytes)}) • SHA-256: {installed.sha256.slice(0, 24)}...
        </p>
      )}
    </div>
  );
}

export function StemModelManager() {
  const caps = appStore((s) => s.stemCapabilities);
  const catalog = appStore((s) => s.modelCatalog);
  const activeModel = appStore((s) => s.modelManifest.active_model_id);
  const status = appStore((s) => s.downloadStatus);
  const native = appStore((s) => s.isNativeShell);
  const [message, setMessage] = useState("");
  const poller = useRef<StemManagerPoller | null>(null);

  useEffect(() => {
    const started = startStemManagerPoller(() => appStore.getState().refreshStemManager());
    poller.current = started;
    return () => {
      started.stop();
      if (poller.current === started) poller.current = null;
    };
  }, []);

  const refreshAfter = (command: () => Promise<unknown>) => {
    if (!native) return;
    command()
      .catch(() => undefined)
      .finally(() => poller.current?.refreshSoon());
  };
  const download = (id: string) => {
    setMessage("");
    if (!native) {
      setMessage(PREVIEW_DOWNLOAD_NOTICE);
      return;
    }
    backendApi
      .startStemModelDownload(id)
      .then(() => poller.current?.refreshSoon())
      .catch((error: unknown) => setMessage(failureText(error)));
  };

  return (
    <ModalFrame
      title="STEMS 2.0 REZORE & HTDEMUCS AI MODEL MANAGER"
      subtitle="Zero-interruption offline stem processing isolated from the real-time audio thread"
      label="Stem model manager"
      onClose={() => appStore.getState().setActiveModal("none")}
      width={860}
      testId="stem-model-manager"
    >
      <div className="flex flex-col gap-2">
        <div className="flex gap-2">
          <Tile title="Execution Provider" value={caps.execution_backend} note={caps.directml_supported ? "DirectML GPU Acceleration Active" : "CPU Inference Mode"} />
          <Tile title="External Model Directory" value={caps.models_dir} note="Stored outside app installation folder for persistent upgrades & offline reuse." />
        </div>
        <div className="flex flex-col gap-1 rounded border border-(--border-subtle) bg-(--bg-card-elevated) p-2" data-testid="built-in-separator">
          <div className="flex items-center gap-2">
            <span className="rounded border border-[#F59E0B] px-1 text-[9px] font-bold text-[#F59E0B]">BUILT-IN ALGORITHMIC</span>
            <span className="min-w-0 flex-1 truncate text-[12px] font-semibold text-(--text-primary)">{caps.built_in_separator_name}</span>
            <SmallButton lit={activeModel === null} colour="#22C55E" onClick={() => refreshAfter(() => backendApi.setActiveStemModel(null))}>
              {activeModel === null ? "ACTIVE REZORE" : "USE BUILT-IN"}
            </SmallButton>
          </div>
          <p className="text-[11px] text-(--text-secondary)">{caps.built_in_quality_note}</p>
          <p className="text-[10px] text-(--text-muted)">{BUILT_IN_NOTE}</p>
        </div>
        {status.state !== "Idle" && (
          <DownloadBox status={status} onCancel={() => refreshAfter(() => backendApi.cancelStemModelDownload())} onRetry={download} />
        )}
        {message !== "" && (
          <p className="text-[11px] text-[#EF4444]" data-testid="model-message">
            {message}
          </p>
        )}
        <div className="flex items-baseline gap-2">
          <span className="text-[12px] font-bold text-(--text-primary)">Optional Neural AI Models (HTDemucs ONNX + MIT License)</span>
          <span className="text-[10px] text-(--text-secondary)">
            {caps.directml_supported ? "DirectML GPU" : "CPU Inference"} + HTTP Range Resume
            {catalog.some((entry) => entry.expected_sha256 !== "") ? " + SHA-256 Checked" : ""}
          </span>
        </div>
        {catalog.map((entry) => (
          <CatalogCard key={entry.id} entry={entry} onDownload={download} poller={() => poller.current} />
        ))}
      </div>
    </ModalFrame>
  );
}
