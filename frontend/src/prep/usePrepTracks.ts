// The prep studio's own list: the selected crate's tracks, or the whole library, read by the
// studio itself. The library browser's list is cut by its search and filters, which this screen
// does not show, and a list never hides tracks by a query that is not on screen. Read again
// whenever the library's list or crates change (an import, an analysis, a tag save, a crate
// edit). Page script thread.
import { useEffect, useState } from "react";
import { backendApi } from "../backend/pageBackend";
import type { TrackRecord } from "../backend/records";
import { appStore } from "../store/appStore";

export function usePrepTracks(): TrackRecord[] {
  const native = appStore((s) => s.isNativeShell);
  const crateId = appStore((s) => s.selectedCrateId);
  const libraryTracks = appStore((s) => s.tracks);
  const crates = appStore((s) => s.crates);
  const [tracks, setTracks] = useState<TrackRecord[]>([]);

  useEffect(() => {
    if (!native) return;
    let current = true;
    backendApi
      .searchTracks({ crate_id: crateId })
      .then((list) => {
        if (current) setTracks(list);
      })
      .catch((error: unknown) => console.warn("[Quorvane] reading the prep studio's list failed", error));
    return () => {
      current = false;
    };
  }, [native, crateId, libraryTracks, crates]);

  // The preview's library is its demo tracks, which no search narrows.
  return native ? tracks : libraryTracks;
}
