// The event module's page helper: unregisterListener drops the callback of
// a listener the page is unsubscribing. The listener's record stays in the
// table; the host stops naming its id once the unlisten call is through.
Object.defineProperty(window, '__NUVEL_EVENT_PLUGIN_INTERNALS__', {
  value: {
    unregisterListener: __RAW_unregister_listener_function__
  }
})
