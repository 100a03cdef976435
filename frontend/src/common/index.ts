// Plain helpers without React or the bridge.
export * from './menuPlacement';
export * from './dockWidth';
export * from './consoleLine';
export * from './session';
export * from './liveWorkspace';
export * from './requirements';
export * from './grid';
export * from './focusHome';
export * from './dateText';
export * from './fontStack';
export * from './failureText';
export * from './emitter';
export * from './stateCell';
export * from './disposables';
export * from './cellStore';
