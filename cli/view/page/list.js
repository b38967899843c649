// The record list: every record under the served directory, each a link to
// the viewer.
"use strict";

function clock(seconds) {
  const whole = Math.round(seconds);
  const h = Math.floor(whole / 3600), m = Math.floor(whole / 60) % 60, s = whole % 60;
  const two = (n) => String(n).padStart(2, "0");
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

async function showRecords() {
  const note = document.getElementById("note");
  let list;
  try {
    const reply = await fetch("/api/records");
    list = await reply.json();
    if (!reply.ok) throw new Error(list.error || reply.statusText);
  } catch (error) {
    note.textContent = `The records cannot be listed: ${error.message}`;
    return;
  }
  document.getElementById("directory").textContent = list.directory;
  const body = document.querySelector("#records tbody");
  for (const record of list.records) {
    const row = body.insertRow();
    row.dataset.id = record.id;
    if (record.refused) {
      cell(row, record.id);
      cell(row, `refused: ${record.refused}`, "error").colSpan = 4;
      continue;
    }
    const link = document.createElement("a");
    link.href = "/view.html?record=" + encodeURIComponent(record.id);
    link.textContent = record.id;
    row.insertCell().append(link);
    if (record.error) {
      const td = cell(row, record.error, "error");
      td.colSpan = 4;
      continue;
    }
    cell(row, record.signals, "number");
    cell(row, `${record.frequency} Hz`, "number");
    cell(row, clock(record.duration), "number");
    cell(row, record.annotations, "number");
  }
  if (list.records.length === 0) note.textContent = "No records here: a record is a header file (.hea) with its signal file.";
  if (list.truncated) note.textContent = "The list is cut short: the directory holds more than can be listed at once.";
}

showRecords();
