// Defines window.__NUVEL_INTERNALS__.ipc, the entry every call message goes
// through. The page and the host talk directly in this program ("brownfield"),
// so a message goes to the transport unchanged.
;(function () {
  const pattern = window.__NUVEL_INTERNALS__.__NUVEL_PATTERN__.pattern

  if (pattern === 'brownfield') {
    Object.defineProperty(window.__NUVEL_INTERNALS__, 'ipc', {
      value: Object.freeze((message) =>
        window.__NUVEL_INTERNALS__.postMessage(message)
      )
    })
  }
})()
