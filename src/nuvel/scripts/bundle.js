// The bridge bundle: the optional prototype freeze, then the pattern, ipc,
// core and event delivery scripts, each in its own scope, in that order.
;(function () {
  __RAW_freeze_prototype__
  __RAW_pattern_script__
  __RAW_ipc_script__
  __RAW_core_script__
  __RAW_event_initialization_script__
})()
