// Mounted once in the main window for its whole life: keeps the stage page told what to show.
// Page script thread.
import { useEffect } from "react";
import { backendApi } from "../backend/pageBackend";
import { appStore } from "../store/appStore";
import { startStagePublisher } from "./stagePublisher";

export function StageStatePublisher() {
  useEffect(() => startStagePublisher(appStore, backendApi), []);
  return null;
}
