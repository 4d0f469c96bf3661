// The page side of event delivery: the host names the event and the ids of
// the listeners it selected; the records the page made when it subscribed
// say which callback runs each of them. Ids without a record (left over from
// an earlier page in this web view) are skipped.
;(function () {
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: (eventData, ids) => {
      const table = window['__internal_unstable_listeners_object_id__']
      const listeners = table ? table[eventData.event] : undefined
      if (!listeners) {
        return
      }
      for (const id of ids) {
        const listener = listeners[id]
        if (listener) {
          eventData.id = id
          window.__NUVEL_INTERNALS__.runCallback(listener.handlerId, eventData)
        }
      }
    }
  })
})()
