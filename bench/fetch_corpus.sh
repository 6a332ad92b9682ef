#!/usr/bin/env bash
# Builds a real-world PDF set outside the repository, for bench_load and the no-crash sweep.
#
#   bench/fetch_corpus.sh [DEST] [--no-doc] [--no-gs] [--no-office]
#
# DEST (default /tmp/velt-corpus) receives:
#   doc/     the PDFs shipped by Debian documentation packages (apt-get download + dpkg -x: no
#            install, nothing runs as a package script)
#   gs/      PDFs written by Ghostscript (its PostScript examples, and a re-write of some doc/
#            files through pdfwrite)
#   office/  PDFs written by LibreOffice (plain and PDF/A export) from text files on this machine
# Ghostscript and LibreOffice are installed with apt-get when missing.
set -euo pipefail

DEST=/tmp/velt-corpus
WITH_DOC=1 WITH_GS=1 WITH_OFFICE=1
for arg in "$@"; do
  case "$arg" in
    --no-doc) WITH_DOC=0 ;;
    --no-gs) WITH_GS=0 ;;
    --no-office) WITH_OFFICE=0 ;;
    -*) echo "unknown option $arg" >&2; exit 2 ;;
    *) DEST=$arg ;;
  esac
done

# Several hundred PDFs between them: TeX package manuals, the R manuals, Asymptote, Octave, gnuplot.
DOC_PACKAGES=(r-doc-pdf asymptote-doc octave-doc gnuplot-doc texlive-latex-base-doc
              texlive-latex-recommended-doc)

mkdir -p "$DEST"
DEST=$(cd "$DEST" && pwd)
apt_updated=0
apt_update_once() {
  if [ "$apt_updated" = 0 ]; then apt-get update -qq; apt_updated=1; fi
}

if [ "$WITH_DOC" = 1 ]; then
  mkdir -p "$DEST/doc" "$DEST/.debs" "$DEST/.extract"
  apt_update_once
  (cd "$DEST/.debs" && apt-get download "${DOC_PACKAGES[@]}")
  for deb in "$DEST"/.debs/*.deb; do
    dpkg -x "$deb" "$DEST/.extract"
  done
  # Some packages ship PDFs gzipped.
  find "$DEST/.extract" -name '*.pdf.gz' -exec gunzip -f {} +
  n=0
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    cp "$f" "$DEST/doc/$(printf '%05d' "$n")_$(basename "$f")"
  done < <(find "$DEST/.extract" -name '*.pdf' -type f -print0 | sort -z)
  rm -rf "$DEST/.extract"
  echo "doc: $n PDFs"
fi

if [ "$WITH_GS" = 1 ]; then
  if ! command -v gs >/dev/null; then
    apt_update_once
    apt-get install -y -qq --no-install-recommends ghostscript >/dev/null
  fi
  mkdir -p "$DEST/gs"
  n=0
  while IFS= read -r -d '' ps; do
    out="$DEST/gs/$(basename "${ps%.*}").pdf"
    if gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$out" "$ps" \
        >/dev/null 2>&1; then
      n=$((n + 1))
    else
      rm -f "$out"
    fi
  done < <(find /usr/share/ghostscript \( -name '*.ps' -o -name '*.eps' \) -print0 2>/dev/null)
  # Re-writes of real documents: other object layouts, font subsets, compressed xref.
  if [ -d "$DEST/doc" ]; then
    while IFS= read -r -d '' pdf; do
      out="$DEST/gs/rewrite_$(basename "$pdf")"
      if timeout 120 gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompatibilityLevel=1.7 \
          -sOutputFile="$out" "$pdf" >/dev/null 2>&1; then
        n=$((n + 1))
      else
        rm -f "$out"
      fi
    done < <(find "$DEST/doc" -name '*.pdf' -size -2M -print0 | sort -z | head -z -n 30)
  fi
  echo "gs: $n PDFs"
fi

if [ "$WITH_OFFICE" = 1 ]; then
  if ! command -v soffice >/dev/null; then
    apt_update_once
    apt-get install -y -qq --no-install-recommends libreoffice-writer-nogui >/dev/null
  fi
  mkdir -p "$DEST/office" "$DEST/.office-src"
  n=0
  for src in /usr/share/common-licenses/*; do
    [ -f "$src" ] || continue
    n=$((n + 1))
    cp "$src" "$DEST/.office-src/$(basename "$src").txt"
    [ "$n" -ge 12 ] && break
  done
  profile="$DEST/.office-profile"
  soffice -env:UserInstallation="file://$profile" --headless --convert-to pdf \
    --outdir "$DEST/office" "$DEST"/.office-src/*.txt >/dev/null 2>&1 || true
  # PDF/A-2b export of the same texts.
  mkdir -p "$DEST/.office-pdfa"
  soffice -env:UserInstallation="file://$profile" --headless \
    --convert-to 'pdf:writer_pdf_Export:{"SelectPdfVersion":{"type":"long","value":"2"}}' \
    --outdir "$DEST/.office-pdfa" "$DEST"/.office-src/*.txt >/dev/null 2>&1 || true
  for f in "$DEST"/.office-pdfa/*.pdf; do
    [ -f "$f" ] && mv "$f" "$DEST/office/pdfa_$(basename "$f")"
  done
  rm -rf "$DEST/.office-src" "$DEST/.office-pdfa" "$profile"
  echo "office: $(find "$DEST/office" -name '*.pdf' | wc -l) PDFs"
fi

echo "corpus: $(find "$DEST" -name '*.pdf' -not -path '*/.*' | wc -l) PDFs in $DEST"
