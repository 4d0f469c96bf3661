// Installs window.__NUVEL_INTERNALS__.postMessage, the transport that carries
// one call message to the host. The invoke key is an argument of the factory
// below and nothing else: no property holds it, and the transport function
// handed to the page does not contain it in its text, so neither the page's
// globals nor postMessage.toString() reveal it.
//
// The page may replace any global or prototype method once its own scripts
// run, so the key never passes through anything the page can reach: the
// functions that handle it are taken here, before any page script runs, the
// request's options and headers are objects without a prototype, and on the
// message channel the key joins the message text only after everything the
// page could hook has run.
;(function () {
  function createTransport(
    processIpcMessage,
    osName,
    fetchChannelDataCommand,
    invokeKey
  ) {
    // Taken now, before any script of the page runs, so that a page which
    // later replaces them does not get to see the key.
    const send = window.fetch.bind(window)
    const HeadersOf = window.Headers
    const bare = () => Object.create(null)
    const sliceText = Function.prototype.call.bind(String.prototype.slice)
    const keyField = ',"__NUVEL_INVOKE_KEY__":' + JSON.stringify(invokeKey) + '}'

    // Goes from false to true once, when the custom protocol fails; the page
    // then talks through the message channel for the rest of its life.
    let customProtocolIpcBlocked = false

    function readBody(response) {
      const contentType = (response.headers.get('content-type') || '').split(
        ','
      )[0]
      switch (contentType) {
        case 'application/json':
          return response.json()
        case 'text/plain':
          return response.text()
        default:
          return response.arrayBuffer()
      }
    }

    function sendIpcMessage(message) {
      const { cmd, callback, error, payload, options } = message

      if (!customProtocolIpcBlocked) {
        const { contentType, data } = processIpcMessage(payload)
        // The page's own headers first (names come out in lower case), then
        // ours, which win over any of the same name.
        const headers = bare()
        if (options && options.headers) {
          for (const [name, value] of new HeadersOf(options.headers)) {
            headers[name] = value
          }
        }
        headers['content-type'] = contentType
        headers['nuvel-callback'] = '' + callback
        headers['nuvel-error'] = '' + error
        headers['nuvel-invoke-key'] = invokeKey
        const init = bare()
        init.method = 'POST'
        init.body = data
        init.headers = headers
        send(window.__NUVEL_INTERNALS__.convertFileSrc(cmd, 'ipc'), init)
          .then((response) => {
            const id =
              response.headers.get('Nuvel-Response') === 'ok' ? callback : error
            return readBody(response).then((body) => [id, body])
          })
          .then(
            ([id, body]) => {
              window.__NUVEL_INTERNALS__.runCallback(id, body)
            },
            (e) => {
              console.warn(
                'IPC custom protocol failed, Nuvel will now use the postMessage interface instead',
                e
              )
              customProtocolIpcBlocked = true
              sendIpcMessage(message)
            }
          )
        return
      }

      // Serialized without the key, which then closes the object as its last
      // field.
      const { data } = processIpcMessage({
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked },
        payload
      })
      const text = typeof data === 'string' ? data : '{}'
      window.ipc.postMessage(sliceText(text, 0, -1) + keyField)
    }

    return sendIpcMessage
  }

  Object.defineProperty(window.__NUVEL_INTERNALS__, 'postMessage', {
    value: createTransport(
      __RAW_process_ipc_message_fn__,
      __TEMPLATE_os_name__,
      __TEMPLATE_fetch_channel_data_command__,
      __TEMPLATE_invoke_key__
    )
  })
})()
