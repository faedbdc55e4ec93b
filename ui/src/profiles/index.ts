export * from "./profiles";
export * from "./profile-state";
export * from "./hooks";
export { profileTexts } from "./texts";
export { WorkstationProfileSelector } from "./WorkstationProfileSelector";
export { WorkstationProfileField } from "./WorkstationProfileField";
