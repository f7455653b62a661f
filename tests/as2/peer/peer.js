'use strict'
// An AS2 partner for the tests, on libas2 (run with the machine's node):
//   node peer.js receive CONFIG       serves POST on 127.0.0.1 at a free port,
//                                     announced as "READY <port>"; one JSON
//                                     line per message it handled
//   node peer.js send CONFIG FILE     sends FILE, waits for the receipt and
//                                     prints the outcome as one JSON line
// CONFIG is a JSON file: id, partnerId, cert, key, partnerCert, and for
// receiving inbox, for sending url, sign, encrypt, compress, async.
// libas2 has no compression: the peer writes and reads RFC 3274 compressed
// data itself, with asn1js and zlib. libas2's parser loses bytes of a body
// handed to it apart from its header fields, so the peer gives it whole
// MIME entities. libas2 verifies a signature over the signed part built
// anew from its parse, which differs from the bytes sent for binary parts;
// the peer hands libas2's signed-data class the part as it came (RFC 2046).
// It decrypts with libas2's enveloped-data class, which needs node started
// with --security-revert=CVE-2023-46809 for RSA keys transported with
// PKCS #1 v1.5 padding (the AS2 norm, and OpenSSL's).

const fs = require('fs')
const http = require('http')
const path = require('path')
const zlib = require('zlib')
const crypto = require('crypto')
const asn1js = require('asn1js')
const { AS2MimeNode, AS2Parser, AS2Disposition } = require('libas2')
const { AS2EnvelopedData } = require('libas2/dist/src/AS2Crypto/AS2EnvelopedData')
const { AS2SignedData } = require('libas2/dist/src/AS2Crypto/AS2SignedData')

const [mode, configFile, file] = process.argv.slice(2)
const config = JSON.parse(fs.readFileSync(configFile, 'utf8'))
const pem = f => fs.readFileSync(f, 'utf8')

const OID_COMPRESSED = '1.2.840.113549.1.9.16.1.9'
const OID_ZLIB = '1.2.840.113549.1.9.16.3.8'
const OID_DATA = '1.2.840.113549.1.7.1'

const arrayBuffer = b => b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength)
const explicit0 = value => new asn1js.Constructed({ idBlock: { tagClass: 3, tagNumber: 0 }, value })

function compress (entity) {
  const ci = new asn1js.Sequence({
    value: [
      new asn1js.ObjectIdentifier({ value: OID_COMPRESSED }),
      explicit0([new asn1js.Sequence({
        value: [
          new asn1js.Integer({ value: 0 }),
          new asn1js.Sequence({ value: [new asn1js.ObjectIdentifier({ value: OID_ZLIB })] }),
          new asn1js.Sequence({
            value: [
              new asn1js.ObjectIdentifier({ value: OID_DATA }),
              explicit0([new asn1js.OctetString({ valueHex: arrayBuffer(zlib.deflateSync(entity)) })])
            ]
          })
        ]
      })])
    ]
  })
  return Buffer.from(ci.toBER(false))
}

function octets (block) {
  if (!block.idBlock.isConstructed) return Buffer.from(block.valueBlock.valueHex)
  return Buffer.concat(block.valueBlock.value.map(octets))
}

function decompress (der) {
  const { result } = asn1js.fromBER(arrayBuffer(der))
  if (result.offset === -1) throw new Error('decompression-failed')
  const cd = result.valueBlock.value[1].valueBlock.value[0]
  const encap = cd.valueBlock.value[2]
  return zlib.inflateSync(octets(encap.valueBlock.value[1].valueBlock.value[0]))
}

const readAll = stream => new Promise((resolve, reject) => {
  const chunks = []
  stream.on('data', c => chunks.push(c))
  stream.on('end', () => resolve(Buffer.concat(chunks)))
  stream.on('error', reject)
})

const contentType = node => String(node.getHeader('Content-Type') || '').toLowerCase()
const isCompressed = node => contentType(node).includes('compressed-data')
const asBuffer = c => Buffer.isBuffer(c) ? c : Buffer.from(c || '')
const digest = (alg, bytes) => crypto.createHash(alg.replace('-', '')).update(bytes).digest('base64')

// The first part of a multipart/signed body as sent: what its MIC covers.
function signedPart (built) {
  const text = built.toString('latin1')
  const boundary = /boundary="?([^";\r\n]+)"?/i.exec(text)[1]
  const start = text.indexOf('--' + boundary) + boundary.length + 4
  const end = text.indexOf('\r\n--' + boundary, start)
  return Buffer.from(text.slice(start, end), 'latin1')
}

async function post (url, headers, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method: 'POST', headers: { ...headers, 'Content-Length': body.length } }, res => {
      readAll(res).then(data => resolve({ res, data }), reject)
    })
    req.on('error', reject)
    req.end(body)
  })
}

async function receipt (messageId, failure, mic) {
  const notification = {
    originalMessageId: messageId,
    finalRecipient: config.id,
    disposition: { type: 'automatic-action', processed: true }
  }
  if (failure) notification.disposition.description = { type: 'error', text: failure }
  if (mic) notification.receivedContentMic = mic
  const disposition = new AS2Disposition({ explanation: failure || 'Received.', notification })
  const node = await disposition.toMimeNode().sign({ cert: pem(config.cert), key: pem(config.key), algorithm: 'sha-256' })
  node.setHeader([{ key: 'AS2-From', value: config.id }, { key: 'AS2-To', value: config.partnerId }, { key: 'AS2-Version', value: '1.1' }])
  node.messageId(true)
  return node.buildObject()
}

// The HTTP message as one MIME entity: its header fields, then its body.
function entity (rawHeaders, body) {
  let head = ''
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) head += `${rawHeaders[i]}: ${rawHeaders[i + 1]}\r\n`
  return Buffer.concat([Buffer.from(head + '\r\n', 'latin1'), body])
}

// The first part of a multipart/signed entity as it came, and its signature.
async function signedParts (raw) {
  const text = raw.toString('latin1')
  const headEnd = text.indexOf('\r\n\r\n')
  const boundary = /boundary="?([^";\r\n]+)"?/i.exec(text.slice(0, headEnd).replace(/\r\n[ \t]+/g, ' '))[1]
  const start = text.indexOf('--' + boundary + '\r\n', headEnd) + boundary.length + 4
  const end = text.indexOf('\r\n--' + boundary, start)
  const sigStart = text.indexOf('\r\n', end + 4 + boundary.length) + 2
  const sigEnd = text.indexOf('\r\n--' + boundary, sigStart)
  const signature = await AS2Parser.parse(raw.subarray(sigStart, sigEnd))
  return { part: raw.subarray(start, end), signature: asBuffer(signature.content) }
}

async function handleMessage (req, body) {
  let raw = entity(req.rawHeaders, body)
  let node = await AS2Parser.parse(raw)
  const messageId = req.headers['message-id']
  let mic = { mic: digest('sha-256', body), algorithm: 'sha-256' }
  let failure
  let stored
  const unwrapCompressed = async () => {
    if (!isCompressed(node)) return
    raw = decompress(asBuffer(node.content))
    node = await AS2Parser.parse(raw)
  }
  try {
    if (contentType(node).includes('enveloped-data')) {
      try {
        raw = Buffer.from(await new AS2EnvelopedData(asBuffer(node.content), true).decrypt(pem(config.cert), pem(config.key)))
      } catch (e) { throw new Error('decryption-failed') }
      mic = { mic: digest('sha-256', raw), algorithm: 'sha-256' }
      node = await AS2Parser.parse(raw)
    }
    await unwrapCompressed()
    if (contentType(node).startsWith('multipart/signed')) {
      const { part, signature } = await signedParts(raw)
      const signed = new AS2SignedData(part, signature)
      if (!await signed.verify(pem(config.partnerCert))) throw new Error('integrity-check-failed')
      const d = signed.getMessageDigest()
      mic = { mic: d.digest.toString('base64'), algorithm: d.algorithm }
      raw = part
      node = await AS2Parser.parse(raw)
    }
    await unwrapCompressed()
    const name = path.basename(node.filename || 'payload.bin')
    stored = path.join(config.inbox, name)
    fs.writeFileSync(stored, asBuffer(node.content))
  } catch (e) {
    failure = e.message
  }
  console.log(JSON.stringify({ messageId, stored, failure, mic: mic && mic.mic }))
  return receipt(messageId, failure, mic)
}

function serveReceipts (onReceipt) {
  return http.createServer((req, res) => {
    readAll(req).then(async body => {
      await onReceipt(req, body)
      res.writeHead(200)
      res.end()
    }).catch(e => { res.writeHead(500); res.end(String(e.stack || e)) })
  })
}

async function receive () {
  const server = http.createServer((req, res) => {
    readAll(req).then(async body => {
      const mdn = await handleMessage(req, body)
      const asyncUrl = req.headers['receipt-delivery-option']
      if (!asyncUrl) {
        res.writeHead(200, mdn.headers)
        res.end(mdn.body)
        return
      }
      res.writeHead(200)
      res.end()
      const { res: r } = await post(asyncUrl, mdn.headers, Buffer.from(mdn.body))
      console.log(JSON.stringify({ asyncReceipt: asyncUrl, status: r.statusCode }))
    }).catch(e => { console.log(JSON.stringify({ error: String(e.stack || e) })); res.writeHead(500); res.end() })
  })
  server.listen(0, '127.0.0.1', () => console.log('READY ' + server.address().port))
}

async function readReceipt (headers, body, expectedMic) {
  const node = await AS2Parser.parse(entity(headers, body))
  const mdn = await AS2Disposition.incoming(node, { cert: pem(config.partnerCert) })
  const n = mdn.notification
  const d = n.disposition
  return {
    processed: d.processed && (!d.description || d.description.type === 'warning'),
    disposition: (d.processed ? 'processed' : 'failed') + (d.description ? '/' + d.description.type + ': ' + d.description.text : ''),
    originalMessageId: n.originalMessageId,
    micMatches: !!n.receivedContentMic && n.receivedContentMic.mic === expectedMic.mic &&
      n.receivedContentMic.algorithm === expectedMic.algorithm
  }
}

async function send () {
  const content = fs.readFileSync(file)
  let node = new AS2MimeNode({ filename: path.basename(file), contentType: 'application/edi-x12', content })
  if (config.compress) {
    node = new AS2MimeNode({ filename: 'smime.p7z', contentType: 'application/pkcs7-mime; smime-type=compressed-data', content: compress(await node.build()) })
  }
  const micalg = config.sign || 'sha-256'
  let micBytes
  if (config.sign) {
    node = await node.sign({ cert: pem(config.cert), key: pem(config.key), algorithm: config.sign })
    micBytes = signedPart(await node.build())
  }
  if (config.encrypt) {
    if (!micBytes) micBytes = await node.build()
    node = await node.encrypt({ cert: pem(config.partnerCert), encryption: config.encrypt })
  }
  const messageId = AS2MimeNode.generateMessageId()
  const headers = [
    { key: 'AS2-From', value: config.id },
    { key: 'AS2-To', value: config.partnerId },
    { key: 'AS2-Version', value: '1.1' },
    { key: 'Message-ID', value: messageId },
    { key: 'Disposition-Notification-To', value: config.id },
    { key: 'Disposition-Notification-Options', value: 'signed-receipt-protocol=optional, pkcs7-signature; signed-receipt-micalg=optional, ' + micalg }
  ]
  let receiptServer
  let asyncReceipt
  if (config.async) {
    asyncReceipt = new Promise(resolve => {
      receiptServer = serveReceipts(async (req, body) => resolve({ headers: req.rawHeaders, body }))
    })
    await new Promise(resolve => receiptServer.listen(0, '127.0.0.1', resolve))
    headers.push({ key: 'Receipt-Delivery-Option', value: `http://127.0.0.1:${receiptServer.address().port}/mdn` })
  }
  node.setHeader(headers)
  const built = await node.buildObject()
  const body = Buffer.from(built.body)
  if (!micBytes) micBytes = body
  const expectedMic = { mic: digest(micalg, micBytes), algorithm: micalg }
  const { res, data } = await post(config.url, built.headers, body)
  let got = { headers: res.rawHeaders, body: data }
  if (config.async) {
    got = await asyncReceipt
    receiptServer.close()
  }
  const result = await readReceipt(got.headers, got.body, expectedMic)
  console.log(JSON.stringify({ messageId, status: res.statusCode, ...result }))
}

const run = { receive, send }[mode]
if (!run) {
  console.error('usage: peer.js receive|send CONFIG [FILE]')
  process.exit(2)
}
run().catch(e => { console.error(e.stack || e); process.exit(1) })
