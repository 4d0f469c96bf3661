/* Forgets the callback behind one of the page's listeners. The listener's
   record stays in the page's table. */
(event, eventId) => {
  const table = window['__internal_unstable_listeners_object_id__'] || {}
  const listeners = table[event]
  if (listeners) {
    const listener = listeners[eventId]
    if (listener) {
      window.__NUVEL_INTERNALS__.unregisterCallback(listener.handlerId)
    }
  }
}
